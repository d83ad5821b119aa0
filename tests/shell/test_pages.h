// A small page table for tests: files given as plain text, Brotli-compressed
// here, with the table's hash of the real injected script.
#pragma once

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "context/page_table.h"

namespace tl::testing {

class TestPages {
 public:
  TestPages& add(std::string path, std::string plain) {
    size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 64;
    std::string packed(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                          reinterpret_cast<const uint8_t*>(plain.data()), &size,
                          reinterpret_cast<uint8_t*>(packed.data()));
    packed.resize(size);
    paths_.push_back(std::move(path));
    packed_.push_back(std::move(packed));
    sizes_.push_back(plain.size());
    return *this;
  }
  context::PageTable table() const {
    context::PageTable t;
    for (size_t i = 0; i < paths_.size(); ++i) t.files.push_back({paths_[i], packed_[i], sizes_[i]});
    t.script_hashes = context::embedded_page_table().script_hashes;
    return t;
  }

 private:
  std::deque<std::string> paths_, packed_;  // stable addresses
  std::vector<size_t> sizes_;
};

}  // namespace tl::testing
