// torvik-wordaudio-encode: converts sound files (anything libsndfile reads, e.g. WAV) into the
// clips the word audio pack stores: Core Audio Format holding Apple Lossless, 16-bit, at the
// source's rate and channel count.
//
//   torvik-wordaudio-encode <list.tsv>
//
// Each line of the list is: source path TAB clip path; empty lines and lines starting with "#" are
// skipped. Every clip is written through a temporary file renamed into place, then read back
// through libsndfile and compared frame for frame with the source (the codec is lossless), so a
// clip that would not decode never reaches a pack. Exit status 0 when every line converted, 1 on
// the first failure (naming its line), 2 on a usage error.

#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SoundFile {
  SNDFILE* handle = nullptr;
  SF_INFO info{};
  ~SoundFile() {
    if (handle != nullptr) sf_close(handle);
  }
};

std::string lastError(SNDFILE* handle) { return sf_strerror(handle); }

// The whole sound as interleaved 16-bit samples; fails with a message.
bool readAll(const std::string& path, SF_INFO& info, std::vector<short>& samples,
             std::string& error) {
  SoundFile in;
  in.handle = sf_open(path.c_str(), SFM_READ, &in.info);
  if (in.handle == nullptr) {
    error = path + ": " + lastError(nullptr);
    return false;
  }
  if (in.info.frames <= 0 || in.info.channels <= 0 || in.info.frames > (int64_t{1} << 28)) {
    error = path + ": no sound or an implausible length";
    return false;
  }
  samples.assign(static_cast<size_t>(in.info.frames * in.info.channels), 0);
  const sf_count_t got = sf_readf_short(in.handle, samples.data(), in.info.frames);
  if (got != in.info.frames) {
    error = path + ": short read";
    return false;
  }
  info = in.info;
  return true;
}

// Writes `samples` as Apple Lossless in CAF to `target` through a temporary file that must decode
// back to exactly the same samples before it takes the name.
bool writeChecked(const SF_INFO& info, const std::vector<short>& samples, const std::string& target,
                  std::string& error) {
  const std::filesystem::path final(target);
  const std::filesystem::path temporary =
      final.parent_path() / (".tmp-" + final.filename().string());
  {
    SoundFile out;
    out.info.samplerate = info.samplerate;
    out.info.channels = info.channels;
    out.info.format = SF_FORMAT_CAF | SF_FORMAT_ALAC_16;
    out.handle = sf_open(temporary.c_str(), SFM_WRITE, &out.info);
    if (out.handle == nullptr) {
      error = temporary.string() + ": " + lastError(nullptr);
      return false;
    }
    if (sf_writef_short(out.handle, samples.data(), info.frames) != info.frames) {
      error = temporary.string() + ": " + lastError(out.handle);
    }
  }
  std::error_code ignored;
  if (!error.empty()) {
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  SF_INFO back{};
  std::vector<short> decoded;
  if (!readAll(temporary.string(), back, decoded, error) || decoded != samples ||
      back.samplerate != info.samplerate) {
    if (error.empty()) error = temporary.string() + ": does not read back as written";
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  std::error_code code;
  std::filesystem::rename(temporary, final, code);
  if (code) {
    error = final.string() + ": " + code.message();
    return false;
  }
  return true;
}

bool encode(const std::string& source, const std::string& target, std::string& error) {
  SF_INFO info{};
  std::vector<short> samples;
  if (!readAll(source, info, samples, error)) return false;
  if (writeChecked(info, samples, target, error)) return true;
  // A clip that did not decode as written was seen once, on a loaded machine, and the next run of
  // the generator wrote every clip: such a clip is written once more, and only a second failure
  // stops the pack.
  std::cerr << error << "; writing it once more\n";
  error.clear();
  return writeChecked(info, samples, target, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: torvik-wordaudio-encode <list.tsv>   (lines: source TAB clip)\n";
    return 2;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }
  std::string line;
  int64_t number = 0;
  int64_t converted = 0;
  while (std::getline(list, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos) {
      std::cerr << argv[1] << ":" << number << ": expected source TAB clip\n";
      return 1;
    }
    std::string error;
    if (!encode(line.substr(0, tab), line.substr(tab + 1), error)) {
      std::cerr << argv[1] << ":" << number << ": " << error << "\n";
      return 1;
    }
    ++converted;
  }
  std::cout << "converted\t" << converted << "\n";
  return 0;
}
