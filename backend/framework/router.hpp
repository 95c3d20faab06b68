// Routes by exact path and method. HEAD is answered by the GET view. A path
// without a route goes to the fallback view when there is one, else 404; a
// known path with another method gets 405. Each route states the largest
// body it takes (DEFAULT_BODY_LIMIT unless given); a request whose body the
// server refused for being larger gets 413 and reaches no view. Thread-safe
// once set up (only read while serving).
#pragma once

#include <map>
#include <string>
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

 private:
  struct Route {
    std::vector<std::string> methods;
    Handler view;
    std::size_t body_limit;
  };
  std::map<std::string, Route> routes_;
  Handler fallback_;
};

}  // namespace framework
