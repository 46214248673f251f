#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <string>
#include <string_view>
#include <vector>

namespace torvik::test {

// One entry of a test archive: a regular file with its content unless `type` says otherwise
// (AE_IFDIR, AE_IFLNK with `link`, AE_IFCHR, …).
struct ArchiveEntry {
  std::string path;
  std::string content{};
  unsigned type = AE_IFREG;
  std::string link{};
};

// A tar archive (pax) of the entries, written by libarchive as a release tool would write it.
// Files under "bin/" are executable.
inline std::string tarOf(const std::vector<ArchiveEntry>& entries) {
  std::string bytes;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_open(
      writer, &bytes, nullptr,
      [](archive*, void* out, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.path.starts_with("bin/") ? 0755 : 0644);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.type == AE_IFREG)
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    archive_write_header(writer, entry);
    if (e.type == AE_IFREG) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return bytes;
}

// A throw-away Ed25519 key pair that signs test packages as the release tool would.
struct KeyPair {
  KeyPair() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &key);
    EVP_PKEY_CTX_free(context);
    size_t size = 32;
    publicKey.resize(size);
    EVP_PKEY_get_raw_public_key(key, publicKey.data(), &size);
  }
  ~KeyPair() { EVP_PKEY_free(key); }
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
  // The base64 of the signature over `bytes`.
  std::string sign(std::string_view bytes) const {
    unsigned char signature[64];
    size_t size = sizeof signature;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    EVP_MD_CTX_free(context);
    unsigned char text[100] = {};
    EVP_EncodeBlock(text, signature, static_cast<int>(size));
    return reinterpret_cast<const char*>(text);
  }
  // The base64 of the public key, as the setting of a second trusted key holds it.
  std::string publicKeyText() const {
    unsigned char text[64] = {};
    EVP_EncodeBlock(text, publicKey.data(), static_cast<int>(publicKey.size()));
    return reinterpret_cast<const char*>(text);
  }
  EVP_PKEY* key = nullptr;
  std::vector<uint8_t> publicKey;
};

inline std::string sha256(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned char b : digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

}  // namespace torvik::test
