// The update job: download, verification, installation and relaunch.

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "Foundation/AtomicFile.h"
#include "Foundation/Download.h"
#include "Foundation/FileDescriptor.h"
#include "Foundation/Logger.h"
#include "IMECore/L10n/HttpErrorText.h"
#include "IMECore/L10n/L10n.h"
#include "MacShared/Updater/InstalledRelease.h"
#include "MacShared/Updater/Updater.h"

namespace torvik::Updater {
namespace {

namespace fs = std::filesystem;
using platform::Public;

constexpr size_t kHashBlock = 4 << 20;
constexpr double kDownloadTimeout = 60;
// A package the service gives no size for is still bounded.
constexpr uint64_t kLargestPackage = uint64_t{1} << 30;
constexpr double kExitDelay = 0.5;
constexpr std::string_view kVersionsFolder = "versions";
constexpr std::string_view kCurrentLink = "current";
constexpr std::string_view kCompanionProgram = "bin/Zefra";

const platform::Logger& logger() {
  static const platform::Logger log("update");
  return log;
}

fs::path environmentFolder(const char* variable, const char* fallbackUnderHome) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return fs::path(home) / fallbackUnderHome;
}

bool isLowerHexDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// The file's SHA-256 as lower-case hexadecimal, read in 4-MiB blocks; none when unreadable.
std::optional<std::string> fileDigest(const fs::path& path) {
  platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::nullopt;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return std::nullopt;
  }
  std::vector<unsigned char> block(kHashBlock);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    EVP_DigestUpdate(context, block.data(), static_cast<size_t>(got));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

std::optional<std::vector<uint8_t>> base64Bytes(std::string_view text, size_t expected) {
  if (text.empty() || text.size() % 4 != 0 || text.size() > 1024) return std::nullopt;
  std::vector<uint8_t> bytes(text.size() / 4 * 3);
  const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const uint8_t*>(text.data()),
                                      static_cast<int>(text.size()));
  if (decoded < 0) return std::nullopt;
  size_t size = static_cast<size_t>(decoded);
  if (text.ends_with("==")) {
    size -= 2;
  } else if (text.ends_with('=')) {
    size -= 1;
  }
  if (size != expected) return std::nullopt;
  bytes.resize(size);
  return bytes;
}

void appendLog(const fs::path& log, std::string_view line) {
  std::ofstream out(log, std::ios::app);
  out << line << '\n';
}

}  // namespace

Job::Options Job::defaultOptions() {
  Options options;
  const fs::path cache = environmentFolder("XDG_CACHE_HOME", ".cache");
  const fs::path data = environmentFolder("XDG_DATA_HOME", ".local/share");
  if (!cache.empty()) options.dir = cache / "ZefraUpdate";
  if (!data.empty()) options.supportDir = data / "Torvik";
  options.installRoot = installRoot();
  std::error_code error;
  options.runningProgram = fs::read_symlink("/proc/self/exe", error);
  return options;
}

std::shared_ptr<Job> Job::make(UpdateCheck::Release release,
                               std::function<void(const Stage&)> report, Options options) {
  return std::shared_ptr<Job>(new Job(std::move(release), std::move(report), std::move(options)));
}

Job::Job(UpdateCheck::Release release, std::function<void(const Stage&)> report, Options options)
    : release_(std::move(release)), report_(std::move(report)), options_(std::move(options)) {
  if (!options_.terminate) options_.terminate = [] { std::exit(0); };
}

fs::path Job::packagePath() const {
  return options_.dir / ("Zefra-" + std::to_string(release_.build) + ".pkg");
}

void Job::report(Stage stage) {
  platform::mainQueue().async([self = shared_from_this(), stage = std::move(stage)] {
    if (stage.kind == Stage::Kind::failed && job() == self) job().reset();
    if (self->report_) self->report_(stage);
  });
}

void Job::start() {
  if (!UpdateCheck::isAcceptedPackageURL(release_.url)) {
    report(Stage::failed(L("下载地址不对")));
    return;
  }
  std::error_code error;
  fs::create_directories(options_.dir, error);
  for (const auto& entry : fs::directory_iterator(options_.dir, error)) {
    if (entry.path() != packagePath()) fs::remove_all(entry.path(), error);
  }
  count("update.start");
  if (fs::is_regular_file(packagePath(), error)) {
    platform::globalQueue().async(
        [self = shared_from_this()] { self->verifyAndInstall(/*redownloadOnMismatch=*/true); });
  } else {
    download();
  }
}

void Job::download() {
  report(Stage::downloading(0));
  // Streamed to a file beside the package, bounded by the registered size; the digest and the
  // signature are checked afterwards, in verify(), so each failure keeps its own message.
  platform::DownloadRequest request{
      .url = release_.url,
      .allowLoopbackHttp = UpdateCheck::environment().allowInsecureForTesting,
      .destination = packagePath(),
      .maxBytes = release_.size > 0 ? static_cast<uint64_t>(release_.size) : kLargestPackage,
      .timeout = kDownloadTimeout};
  if (release_.size > 0) request.expectedSize = static_cast<uint64_t>(release_.size);
  // Measured against the response's length, else the registered size: the service gives a
  // size of 0 when it has none.
  request.progress = [weak = weak_from_this()](uint64_t received, uint64_t total) {
    if (auto self = weak.lock()) {
      const double fraction =
          static_cast<double>(received) / static_cast<double>(std::max<uint64_t>(total, 1));
      self->report(Stage::downloading(std::min(fraction, 1.0)));
    }
  };
  auto& http = options_.http ? *options_.http : platform::HttpClient::shared();
  task_ = platform::downloadToFile(
      http, std::move(request), [self = shared_from_this()](platform::DownloadResult result) {
        if (!result) {
          using Code = platform::DownloadError::Code;
          switch (result.error().code) {
            case Code::tooLarge:
            case Code::cutShort:
              self->fail(L("安装包不完整（大小对不上），请重试"));
              return;
            case Code::status:
              self->fail(L("下载失败（服务器返回 %lld）", result.error().status));
              return;
            case Code::file:
              self->fail(L("保存安装包失败：%@", result.error().description()));
              return;
            case Code::transport:
              logger().error("下载失败 {}", platform::Public(result.error().description()));
              self->fail(L("下载失败：%@", httpErrorText(result.error().http)));
              return;
            default:
              self->fail(L("下载失败：%@", result.error().description()));
              return;
          }
        }
        self->report(Stage::downloading(1));
        platform::globalQueue().async(
            [self] { self->verifyAndInstall(/*redownloadOnMismatch=*/false); });
      });
}

std::optional<std::string> Job::verify() const {
  std::error_code error;
  const auto size = fs::file_size(packagePath(), error);
  if (release_.size > 0 && (error || size != static_cast<uintmax_t>(release_.size))) {
    return L("安装包不完整（大小对不上），请重试");
  }
  if (!isLowerHexDigest(release_.sha256)) return L("安装包校验信息缺失");
  const auto digest = fileDigest(packagePath());
  if (!digest) return L("安装包校验信息缺失");
  if (*digest != release_.sha256) return L("安装包校验没通过（内容和后台登记的不一致）");
  const auto signature = base64Bytes(release_.signature, 64);
  bool signedByTrustedKey = false;
  if (signature) {
    auto keys = options_.trustedKeys;
    if (keys.empty()) {
      const auto builtIn = builtInSigningKey();
      keys.emplace_back(builtIn.begin(), builtIn.end());
      if (const auto store = defaults()) {
        if (auto extra = base64Bytes(store->string(kSigningKeyKey).value_or(""), 32)) {
          keys.push_back(std::move(*extra));
        }
      }
    }
    for (const auto& key : keys) {
      if (verifySignature(packagePath(), *signature, key)) {
        signedByTrustedKey = true;
        break;
      }
    }
  }
  if (!signedByTrustedKey) return L("安装包的签名不对，已取消更新");
  return std::nullopt;
}

void Job::verifyAndInstall(bool redownloadOnMismatch) {
  report(Stage::verifying());
  if (auto message = verify()) {
    std::error_code error;
    fs::remove(packagePath(), error);
    if (redownloadOnMismatch) {
      platform::mainQueue().async([self = shared_from_this()] { self->download(); });
      return;
    }
    fail(*message);
    return;
  }
  logger().info("安装包校验通过，开始安装 {}", Public(release_.build));
  report(Stage::installing());
  static_cast<void>(platform::AtomicFile::writeAtomically(options_.supportDir / kMarkerFileName,
                                                          std::to_string(release_.build)));
  count("update.install");
  if (auto message = install()) {
    fail(*message);
    return;
  }
  logger().info("安装完成 {}，重新打开", Public(release_.build));
  std::error_code error;
  fs::remove(packagePath(), error);
  platform::mainQueue().async([self = shared_from_this()] { self->relaunch(); });
}

std::optional<std::string> Job::install() {
  const fs::path log = options_.dir / kLogFileName;
  std::error_code error;
  fs::remove(log, error);
  const fs::path versions = options_.installRoot / kVersionsFolder;
  const std::string build = std::to_string(release_.build);
  const fs::path staging = versions / ("." + build + ".partial");
  const fs::path folder = versions / build;
  fs::remove_all(staging, error);
  const auto installFailure = [&](std::string_view line) {
    appendLog(log, line);
    fs::remove_all(staging, error);
    return L("安装失败（%lld）：%@", 1, std::string(line));
  };
  if (auto made = platform::AtomicFile::ensureDirectory(versions, 0755); !made) {
    return installFailure("cannot create " + versions.string() + ": " + made.error().message);
  }
  if (auto refused = extractSafely(packagePath(), staging)) return installFailure(*refused);
  appendLog(log, "unpacked " + build + " into " + folder.string());
  // A folder of this build left by an earlier attempt is replaced as a whole.
  fs::remove_all(folder, error);
  fs::rename(staging, folder, error);
  if (error) return installFailure("cannot place " + folder.string() + ": " + error.message());
  // The switch: a new link beside "current", renamed over it in one step.
  const fs::path current = options_.installRoot / kCurrentLink;
  const fs::path next = options_.installRoot / (std::string(kCurrentLink) + ".next");
  fs::remove(next, error);
  fs::create_symlink(fs::path(kVersionsFolder) / build, next, error);
  if (error) return installFailure("cannot link " + next.string() + ": " + error.message());
  if (::rename(next.c_str(), current.c_str()) != 0) {
    return installFailure("cannot switch " + current.string() + ": " + std::strerror(errno));
  }
  appendLog(log, "switched " + current.string() + " to " + build);
  return std::nullopt;
}

void Job::relaunch() {
  if (options_.restartInputMethod) options_.restartInputMethod();
  const fs::path installed = options_.installRoot / kCurrentLink / kCompanionProgram;
  std::error_code error;
  const fs::path program =
      fs::is_regular_file(installed, error) ? installed : options_.runningProgram;
  const std::vector<std::string> arguments = {"--updated"};
  if (!options_.launch || !options_.launch(program, arguments)) {
    if (job() == shared_from_this()) job().reset();
    if (report_) report_(Stage::failed(L("已经装好了，请手动重新打开 Zefra")));
    return;
  }
  platform::mainQueue().asyncAfter(kExitDelay, [terminate = options_.terminate] { terminate(); });
}

void Job::fail(const std::string& message) {
  logger().error("更新失败（{}）：{}", Public(release_.build), Public(message));
  count("update.fail");
  std::error_code error;
  fs::remove(options_.supportDir / kMarkerFileName, error);
  report(Stage::failed(message));
}

}  // namespace torvik::Updater
