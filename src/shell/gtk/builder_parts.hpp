/*
 * The Builder's collected pieces in one struct, commands keyed by name, states held as
 * type-indexed values.
 */
#pragma once
#include "shell/builder.hpp"

namespace quorvane::shell {

struct Builder::Parts {
  std::vector<ServiceSpec> services;
  std::vector<std::string> args;
  std::vector<std::pair<std::type_index, std::any>> states;
  std::map<std::string, CommandHandler> commands;
  MenuEventHandler menu_handler;
  SetupStep setup;
  WindowEventHandler window_handler;
};

}  // namespace quorvane::shell
