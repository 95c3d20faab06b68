#include "desktop/http_wire.hpp"

#include <array>
#include <limits>
#include <string>

namespace desktop::wire {

namespace {

// Headers a client may send to claim another origin; believed only behind a
// proxy, and there is none.
bool forwarding_header(std::string_view name) {
  static constexpr std::array<std::string_view, 4> exact = {"Forwarded", "X-Real-IP", "X-Client-IP", "X-Forwarded"};
  for (std::string_view candidate : exact) {
    if (framework::iequals(name, candidate)) return true;
  }
  return name.size() > 12 && framework::iequals(name.substr(0, 12), "X-Forwarded-");
}

template <typename View>
std::string_view view(const View& text) {
  return std::string_view(text.data(), text.size());
}

bool status_without_body(unsigned status) { return status < 200 || status == 204 || status == 304; }

}  // namespace

void configure_parser(RequestParser& parser) {
  parser.header_limit(static_cast<std::uint32_t>(MAX_REQUEST_HEAD_BYTES));
  // Checked against the route's limit once the head is in.
  parser.body_limit(boost::none);
}

HeadDecision after_head(RequestParser& parser, const framework::Request& head, const BodyLimit& body_limit,
                        const HeadCheck& check) {
  HeadDecision decision;
  const WireRequest& wire = parser.get();
  const std::size_t hosts = wire.count(http::field::host);
  if (hosts > 1 || (hosts == 0 && wire.version() >= 11)) {
    decision.answer = framework::error_response(400, "bad_request", "İstek okunamadı: Host başlığı eksik ya da birden fazla.");
    return decision;
  }
  if (check) {
    decision.answer = check(head);
    if (decision.answer) {
      // Nothing of the connection's bytes is left unread.
      decision.keep_alive = parser.is_done() && wire.keep_alive();
      return decision;
    }
  }
  if (parser.is_done()) return decision;
  const std::size_t limit = body_limit ? body_limit(head) : framework::DEFAULT_BODY_LIMIT;
  const boost::optional<std::uint64_t> declared = parser.content_length();
  if (declared && *declared > limit) {
    decision.refuse_body = true;
    return decision;
  }
  parser.body_limit(static_cast<std::uint64_t>(limit));
  decision.read_body = true;
  const auto expect = wire.find(http::field::expect);
  decision.send_continue =
      wire.version() >= 11 && expect != wire.end() && framework::iequals(view(expect->value()), "100-continue");
  return decision;
}

std::string origin_form(std::string_view target) {
  if (target.empty() || target.front() == '/') return std::string(target);
  const std::size_t separator = target.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::string(target);
  for (char c : target.substr(0, separator)) {
    const bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '+' || c == '-' || c == '.';
    if (!scheme_char) return std::string(target);
  }
  const std::size_t path = target.find_first_of("/?", separator + 3);
  if (path == std::string_view::npos) return "/";
  // "http://host?q" names the root with a query.
  if (target[path] == '?') return "/" + std::string(target.substr(path));
  return std::string(target.substr(path));
}

framework::Request to_framework_request(const WireRequest& wire, bool drop_forwarding) {
  framework::HeaderList headers;
  for (const auto& field : wire) {
    const std::string_view name = view(field.name_string());
    if (drop_forwarding && forwarding_header(name)) continue;
    headers.emplace_back(std::string(name), std::string(view(field.value())));
  }
  return framework::Request(std::string(view(wire.method_string())), origin_form(view(wire.target())),
                            std::move(headers), wire.body());
}

WireResponse to_wire_response(framework::Response response, unsigned version, bool head_request, bool keep_alive) {
  if (response.status < 100 || response.status > 999) {
    response = framework::error_response(500, "server_error", "Beklenmeyen bir hata oluştu.");
  }
  const auto status = static_cast<unsigned>(response.status);
  WireResponse wire(static_cast<http::status>(status), version);
  if (!status_without_body(status)) wire.set(http::field::content_type, response.content_type);
  for (auto& [name, value] : response.headers) wire.insert(name, value);
  for (const auto& cookie : response.cookies) wire.insert(http::field::set_cookie, framework::serialize_set_cookie(cookie));
  if (status_without_body(status)) {
    response.body.clear();
  } else {
    wire.body() = std::move(response.body);
  }
  wire.keep_alive(keep_alive);
  wire.prepare_payload();
  // The length a GET would have, without the bytes.
  if (head_request) wire.body().clear();
  return wire;
}

std::optional<framework::Response> unreadable_request_answer(const boost::system::error_code& error) {
  if (error == http::error::header_limit) {
    return framework::error_response(431, "request_header_too_large", "İstek başlığı çok büyük.");
  }
  // Only the parser's own verdicts are about the request's bytes; the end
  // of the stream, a reset or a timeout is no request to answer.
  const bool parser_verdict = error.category() == make_error_code(http::error::bad_method).category();
  if (!parser_verdict || error == http::error::end_of_stream || error == http::error::partial_message) {
    return std::nullopt;
  }
  return framework::error_response(400, "bad_request", "İstek okunamadı.");
}

}  // namespace desktop::wire
