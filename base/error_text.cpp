#include "base/error_text.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/printable.hpp"

namespace base {

std::string error_kind_name(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
  // Template arguments would hide the class name behind their own "::".
  if (auto angle = name.find('<'); angle != std::string::npos) name.erase(angle);
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

namespace {

std::exception_ptr cause_of(const std::exception& error) {
  if (auto* caused = dynamic_cast<const HasCause*>(&error); caused && caused->cause()) {
    return caused->cause();
  }
  if (auto* nested = dynamic_cast<const std::nested_exception*>(&error); nested) {
    return nested->nested_ptr();
  }
  return nullptr;
}

}  // namespace

std::string error_repr(const std::exception& error) {
  return error_kind_name(error) + "(" + printable(error.what()) + ")";
}

std::string error_repr(std::exception_ptr error) {
  if (!error) return "None";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return error_repr(e);
  } catch (...) {
    return "UnknownError('')";
  }
}

std::string error_details(std::exception_ptr error) {
  std::string out;
  int depth = 0;
  while (error && depth < 16) {
    if (depth > 0) out += "\nNedeni:\n";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      out += error_kind_name(e) + ": " + e.what();
      error = cause_of(e);
    } catch (...) {
      out += "UnknownError";
      error = nullptr;
    }
    ++depth;
  }
  return out;
}

}  // namespace base
