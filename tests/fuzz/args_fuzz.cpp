// The strict command-argument reader: the body a page sends, then every member
// read as each scalar kind and as a struct of four integers (the rectangle's shape).
//
// Invariants: a refusal is the reader's own text; an accepted integer is the JSON
// integer it was read from; a refused member is a member of the object.
#include "fuzz_check.h"
#include "shell/command_args.h"

using namespace tl;

namespace {

void check(const Status& s) {
  if (!s) fuzz::check_refusal(s.error());
}
template <class T>
void check(const Result<T>& r) {
  if (!r) fuzz::check_refusal(r.error());
}

void read_member(const Json& value) {
  auto u64 = args::read_u64(value);
  check(u64);
  if (u64) TL_FUZZ_CHECK(value.is_number_integer() && value.get<uint64_t>() == *u64, "read_u64 took a non-integer");
  auto u32 = args::read_u32(value);
  check(u32);
  if (u32) TL_FUZZ_CHECK(u64 && *u64 == *u32, "read_u32 differs from read_u64");
  auto i32 = args::read_i32(value);
  check(i32);
  if (i32) TL_FUZZ_CHECK(value.is_number_integer() && value.get<int64_t>() == *i32, "read_i32 took a non-integer");
  check(args::read_string(value));
  check(args::read_bool(value));

  uint32_t a = 0, b = 0, c = 0, d = 0;
  auto field = [](std::string_view name, uint32_t& out) {
    return args::Field{name, true, [&out](const Json& v) -> Status {
                         auto r = args::read_u32(v);
                         if (!r) return Error{r.error()};
                         out = *r;
                         return {};
                       }};
  };
  check(args::read_struct(value, {"struct Rect"}, {field("x", a), field("y", b), field("width", c), field("height", d)}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tl::fuzz::begin_input(data, size);
  std::string_view body = fuzz::as_text(data, size);
  auto parsed = args::parse_arguments(body);
  if (!parsed) {
    fuzz::check_refusal(parsed.error());
    return 0;
  }
  TL_FUZZ_CHECK(parsed->object.is_object(), "accepted arguments that are no object");
  for (const auto& [key, reason] : parsed->refused) {
    TL_FUZZ_CHECK(parsed->object.contains(key), "a refused key that is not in the object");
    fuzz::check_refusal(reason);
  }
  for (const auto& [key, value] : parsed->object.items()) read_member(value);
  return 0;
}
