// Raw bytes as a client would send them to the embedded server: the same
// parser limits, the same decision after the head, the same conversion into
// the framework's request and the session guard behind it, and the same
// framing of the answer. Nothing may crash or loop; a request without the
// right token gets the fixed refusal, one the parser rejects gets 400 or
// 431, and no answer carries a line break that the guard's text did not.
#include <utility>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "desktop/http_wire.hpp"
#include "desktop/session_guard.hpp"
#include "desktop/session_guard_internal.hpp"

namespace {

namespace http = boost::beast::http;

constexpr const char* TOKEN = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";

const desktop::SessionTokenMiddleware& guard() {
  static const desktop::SessionTokenMiddleware instance = [] {
    setenv(desktop::ENV_TOKEN, TOKEN, 1);
    return desktop::SessionTokenMiddleware([](const framework::Request& request) {
      framework::Response response;
      response.body = request.body().substr(0, 16);
      return response;
    });
  }();
  return instance;
}

const desktop::wire::HeadCheck& head_guard() {
  guard();  // sets the token first
  static const desktop::wire::HeadCheck instance = desktop::head_guard_from_environment();
  return instance;
}

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Frames the answer and checks that its head is well formed.
void check_framed(framework::Response response, bool head_request) {
  const desktop::wire::WireResponse wire =
      desktop::wire::to_wire_response(std::move(response), 11, head_request, true);
  std::ostringstream out;
  out << wire.base();
  const std::string head = out.str();
  check(head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0);
  check(head.find("\r\n\r\n") == head.size() - 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses how the bytes arrive: in pieces of 1 to 256.
  if (size == 0) return 0;
  const std::size_t piece = 1u + data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  desktop::wire::RequestParser parser;
  desktop::wire::configure_parser(parser);
  std::string pending;
  std::size_t offset = 0;
  bool head_seen = false;
  desktop::wire::HeadDecision decision;
  std::optional<framework::Request> head;
  boost::system::error_code error;
  // The server's read loop: parse what is there, fetch more when the parser
  // asks for it (it must then see the same bytes again with more behind
  // them), and at the end of the input tell the parser the stream ended
  // (which only a started message can make sense of).
  while (!parser.is_done()) {
    if (!pending.empty()) {
      error = {};
      const std::size_t used = parser.put(boost::asio::buffer(pending.data(), pending.size()), error);
      pending.erase(0, used);
      const bool wants_more = error == http::error::need_more;
      if (wants_more) {
        error = {};
      } else if (error) {
        break;
      }
      if (parser.is_header_done() && !head_seen) {
        head_seen = true;
        head = desktop::wire::to_framework_request(parser.get(), true);
        decision = desktop::wire::after_head(parser, *head, nullptr, head_guard());
        if (decision.answer || decision.refuse_body) break;
      }
      if (!wants_more && used > 0 && !pending.empty()) continue;
    }
    if (offset >= input.size()) {
      if (parser.got_some()) {
        parser.put_eof(error);
      } else {
        error = http::error::end_of_stream;
      }
      break;
    }
    pending.append(input.substr(offset, piece));
    offset += piece;
  }

  if (error && !(decision.refuse_body || error == http::error::body_limit)) {
    const auto answer = desktop::wire::unreadable_request_answer(error);
    if (answer) {
      check(answer->status == 400 || answer->status == 431);
      check(answer->body.find("forbidden") == std::string::npos);
      check_framed(*answer, false);
    }
    return 0;
  }
  if (!parser.is_header_done()) return 0;

  if (decision.answer) {
    // Judged from the head alone: a malformed Host or a stranger.
    check(decision.answer->status == 400 || decision.answer->status == 403);
    if (decision.answer->status == 403) check(decision.answer->body == desktop::detail::DENIED);
    check_framed(std::move(*decision.answer), parser.get().method() == http::verb::head);
    return 0;
  }
  // As the server builds it: the head's fields (never a trailer's), the body.
  framework::Request request(head->method(), desktop::wire::origin_form(std::string_view(
                                                  parser.get().target().data(), parser.get().target().size())),
                             head->headers(), parser.get().body());
  for (const auto& [name, value] : request.headers()) {
    check(!framework::iequals(name, "Forwarded") && !framework::iequals(name, "X-Real-IP"));
  }
  if (decision.refuse_body || error == http::error::body_limit) {
    request.refuse_body();
    check(request.body().empty());
  }
  const desktop::SuppliedToken supplied = desktop::detail::supplied_token(request);
  framework::Response response = guard()(request);
  const bool right = supplied.token && *supplied.token == TOKEN;
  check(response.status == (right ? 200 : 403));
  if (!right) check(response.body == desktop::detail::DENIED && response.cookies.empty());
  check_framed(std::move(response), parser.get().method() == http::verb::head);
  return 0;
}
