// Writes a seed corpus for the decoder's fuzz target into the folder given as the argument:
// small tables and logs built by the tests' fixture builder.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "IMECore/Import/Tests/LevelDBFixture.h"

int main(int argc, char** argv) {
  using namespace torvik::test::leveldb;
  if (argc != 2) {
    std::cerr << "usage: imecore_import_fuzz_seeds <folder>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  std::vector<Record> records;
  for (int i = 0; i < 9; ++i) {
    records.push_back({"!u_d_v_p!ni,hao" + std::to_string(i) + "\x01你好",
                       static_cast<uint64_t>(i + 1), i % 3 == 0 ? kDeletion : kValue, "\x07\x08"});
  }
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"table-one", table({{"k", 1, kValue, "v"}})},
      {"table-blocks", table(records, {.recordsPerBlock = 3})},
      {"table-compressed", table({{"k", 1, kValue, "v"}}, {.dataCompression = 1})},
      {"log-batches", log({batch(5, {{"a", "1"}, {"b", std::nullopt}}), batch(7, {{"c", "3"}})})},
      {"log-fragments", physicalRecord(kFirst, batch(1, {{"k", "v"}}).substr(0, 9)) +
                            physicalRecord(kMiddle, batch(1, {{"k", "v"}}).substr(9, 4)) +
                            physicalRecord(kLast, batch(1, {{"k", "v"}}).substr(13))},
      {"log-two-blocks",
       log({batch(1, {{"big", std::string(33000, 'b')}}), batch(2, {{"k", "v"}})})},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cerr << "cannot write " << (folder / name) << "\n";
      return 1;
    }
  }
  return 0;
}
