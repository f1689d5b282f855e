/*
 * Builds the rejection text naming the argument, the command and the decoding problem.
 */
#include "shell/app.hpp"

namespace quorvane::shell {

Error argument_error(const std::string& command, const std::string& argument, const std::string& problem) {
  return make_error("invalid args `" + argument + "` for command `" + command + "`: " + problem);
}

}  // namespace quorvane::shell
