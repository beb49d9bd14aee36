/*
 * Makes a one-line message into a ModuleFault and throws it.
 */
#include "module_errors.h"

#include <charconv>

ModuleFault FaultOf(std::string_view message) {
  ModuleFault fault{0, std::string(message)};
  // fill's own report: "run-time error F6501: READ(m.xyz): end of file".
  constexpr std::string_view kLead = "run-time error ";
  if (message.starts_with(kLead) && message.size() > kLead.size() + 1) {
    // The extra 1 passes over the letter, so "F6501: ..." gives 6501; without digits there the
    // code stays 0.
    const char* first = message.data() + kLead.size() + 1;
    std::from_chars(first, message.data() + message.size(), fault.code);
  }
  return fault;
}

void ThrowFault(std::string_view message) { throw FaultOf(message); }
