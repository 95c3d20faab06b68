// Routes by path and method. A path is matched exactly, or by a pattern whose
// "{name}" segments each stand for one non-empty segment (exact paths win;
// the view reads the segment from the request's path). HEAD is answered by the GET view. A path
// without a route goes to the fallback view when there is one, else 404; a
// known path with another method gets 405. Each route states the largest
// body it takes (DEFAULT_BODY_LIMIT unless given); a request whose body the
// server refused for being larger gets 413 and reaches no view. Thread-safe
// once set up (only read while serving).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backend/framework/http.hpp"

namespace framework {

class Router {
 public:
  void add(const std::string& path, std::vector<std::string> methods, Handler view,
           std::size_t body_limit = DEFAULT_BODY_LIMIT);
  void set_fallback(Handler view);
  void clear();
  Response operator()(const Request& request) const;
  // The body limit of the route for `path` (the fallback's is the default).
  std::size_t body_limit(const std::string& path) const;
  // Every routed path (patterns as written) with its methods, sorted.
  std::vector<std::pair<std::string, std::vector<std::string>>> routes() const;

 private:
  struct Route {
    std::vector<std::string> methods;
    Handler view;
    std::size_t body_limit;
  };
  const Route* find(const std::string& path) const;

  std::map<std::string, Route> routes_;
  std::map<std::string, Route> patterns_;
  Handler fallback_;
};

}  // namespace framework
