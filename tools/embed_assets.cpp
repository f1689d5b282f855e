// Build-time tool: writes the configuration, the permission table, the
// capability sets, the start page (filled in and Brotli-compressed) and the
// icons into one C++ source file.
#include <brotli/encode.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "src/window/start_page.hpp"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string brotli(const std::string& input) {
  size_t size = BrotliEncoderMaxCompressedSize(input.size());
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, input.size(),
                             reinterpret_cast<const uint8_t*>(input.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

void emit(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "static const unsigned char " << name << "_bytes[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  out << " 0 };\n";
  out << "extern const std::string_view " << name << "(reinterpret_cast<const char*>(" << name << "_bytes), "
      << bytes.size() << ");\n";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::map<std::string, std::vector<std::string>> args;
    std::string current;
    for (int i = 1; i < argc; ++i) {
      std::string arg = argv[i];
      if (arg.rfind("--", 0) == 0) {
        current = arg.substr(2);
        args[current];
      } else {
        args[current].push_back(arg);
      }
    }
    auto one = [&](const std::string& key) {
      if (args[key].size() != 1) throw std::runtime_error("expected one --" + key);
      return args[key][0];
    };

    const std::string config_json = read_file(one("config"));
    const auto config = nlohmann::json::parse(config_json);
    const std::string page =
        quorvane::render_start_page(read_file(one("page")), config.at("product_domain").get<std::string>(),
                                    config.at("web_app_url").get<std::string>());

    std::ostringstream out;
    out << "// Generated at build time. Do not edit.\n#include <string_view>\n#include <vector>\n"
        << "namespace quorvane::embedded {\n";
    emit(out, "config_json", config_json);
    emit(out, "permissions_json", read_file(one("permissions")));
    std::vector<std::string> names;
    for (size_t i = 0; i < args["capabilities"].size(); ++i) {
      names.push_back("capability_" + std::to_string(i));
      emit(out, names.back(), read_file(args["capabilities"][i]));
    }
    out << "extern const std::vector<std::string_view> capability_jsons = {";
    for (const auto& name : names) out << name << ", ";
    out << "};\n";
    emit(out, "start_page_template", read_file(one("page")));
    emit(out, "start_page_brotli", brotli(page));
    emit(out, "icon32_png", read_file(one("icon32")));
    emit(out, "icon128_png", read_file(one("icon128")));
    out << "}  // namespace quorvane::embedded\n";

    const std::string target = one("out");
    std::ofstream file(target + ".tmp", std::ios::binary);
    file << out.str();
    file.close();
    if (std::rename((target + ".tmp").c_str(), target.c_str()) != 0)
      throw std::runtime_error("cannot write " + target);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
}
