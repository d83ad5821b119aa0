// Build-time generator of the embedded page table.
//
//   tl_page_table_gen <out.cpp> <pages dir> <injected script>
//
// Every file under <pages dir> becomes an entry served at "/" + its relative
// path, stored Brotli-compressed. The injected script is embedded as is, and the
// SHA-256 of its bytes becomes the table's script hash.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

static std::string compress(const std::string& plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const uint8_t*>(plain.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

static std::string sha256_source(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

static void write_bytes(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "alignas(16) static const unsigned char " << name << "[] = {";
  char buf[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n";
    std::snprintf(buf, sizeof buf, "%u,", static_cast<unsigned char>(bytes[i]));
    out << buf;
  }
  out << "0};\n";
}

static std::string quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tl_page_table_gen <out.cpp> <pages dir> <injected script>\n";
    return 2;
  }
  try {
    if (sodium_init() < 0) throw std::runtime_error("libsodium init failed");
    fs::path root = argv[2];
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string script = read_file(argv[3]);

    std::ostringstream out;
    out << "// Generated from the built pages: do not edit.\n"
        << "#include <string_view>\n#include \"context/page_table.h\"\n\nnamespace tl::context {\nnamespace {\n";
    write_bytes(out, "ipc_script", script);
    std::vector<std::string> paths;
    std::vector<size_t> compressed_sizes, plain_sizes;
    for (size_t i = 0; i < files.size(); ++i) {
      std::string plain = read_file(files[i]);
      std::string packed = compress(plain);
      write_bytes(out, "file_" + std::to_string(i), packed);
      paths.push_back("/" + fs::relative(files[i], root).generic_string());
      compressed_sizes.push_back(packed.size());
      plain_sizes.push_back(plain.size());
    }
    out << "}  // namespace\n\n"
        << "std::string_view injected_ipc_script() {\n  return {reinterpret_cast<const char*>(ipc_script), "
        << script.size() << "};\n}\n\n"
        << "const PageTable& embedded_page_table() {\n  static const PageTable table = [] {\n    PageTable t;\n";
    for (size_t i = 0; i < files.size(); ++i) {
      out << "    t.files.push_back({" << quote(paths[i]) << ", {reinterpret_cast<const char*>(file_" << i << "), "
          << compressed_sizes[i] << "}, " << plain_sizes[i] << "});\n";
    }
    out << "    t.script_hashes.push_back(" << quote(sha256_source(script)) << ");\n";
    for (const auto& p : paths)
      if (p.size() > 5 && p.compare(p.size() - 5, 5, ".html") == 0 && p.find('/', 1) == std::string::npos)
        out << "    t.page_script_hashes[" << quote(p) << "];\n    t.page_style_hashes[" << quote(p) << "];\n";
    out << "    return t;\n  }();\n  return table;\n}\n\n}  // namespace tl::context\n";

    std::string text = out.str();
    std::string target = argv[1];
    std::ofstream f(target + ".tmp", std::ios::binary);
    f << text;
    f.close();
    fs::rename(target + ".tmp", target);
    size_t plain_total = 0, packed_total = 0;
    for (size_t i = 0; i < files.size(); ++i) plain_total += plain_sizes[i], packed_total += compressed_sizes[i];
    std::cout << "page table: " << files.size() << " files, " << plain_total << " bytes plain, " << packed_total
              << " stored\n";
  } catch (const std::exception& e) {
    std::cerr << "tl_page_table_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
