#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  if (const size_t left = bytes.size() - i; left > 0) {
    const uint32_t n = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += left == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Standard base64 with padding and nothing else: no white space, no line breaks, no stray bits
// in the last character, so each byte string has exactly one accepted text.
std::optional<std::vector<uint8_t>> base64DecodeStrict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t n = 0;
    int padding = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        if (i + 4 != text.size() || j < 2) return std::nullopt;
        ++padding;
        n <<= 6;
        continue;
      }
      if (padding > 0) return std::nullopt;
      const auto at = kAlphabet.find(c);
      if (at == std::string_view::npos) return std::nullopt;
      n = (n << 6) | static_cast<uint32_t>(at);
    }
    if ((padding == 1 && (n & 0xFF) != 0) || (padding == 2 && (n & 0xFFFF) != 0)) {
      return std::nullopt;
    }
    out.push_back(static_cast<uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return out;
}

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

}  // namespace

std::vector<uint8_t> ZefraCloud::deriveKey(std::string_view email, std::string_view password) {
  // The same lower case as the address sent at sign-in, so any capitals give the same key.
  const std::string salt = std::string(kSaltPrefix) + text::lowercased(email);
  std::vector<uint8_t> key(kKeyBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), kIterations, EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1) {
    // Cannot happen for these parameters; an empty key keeps the account signed out.
    return {};
  }
  return key;
}

std::optional<std::string> ZefraCloud::seal(std::string_view text, std::span<const uint8_t> key) {
  if (key.size() != kKeyBytes) return std::nullopt;
  std::vector<uint8_t> combined(kNonceBytes + text.size() + kTagBytes);
  if (RAND_bytes(combined.data(), static_cast<int>(kNonceBytes)) != 1) return std::nullopt;
  Cipher context(EVP_CIPHER_CTX_new());
  int written = 0;
  int finalWritten = 0;
  uint8_t* const out = combined.data() + kNonceBytes;
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), combined.data()) != 1 ||
      EVP_EncryptUpdate(context.get(), out, &written,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + written, &finalWritten) != 1 ||
      static_cast<size_t>(written + finalWritten) != text.size() ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                          out + text.size()) != 1) {
    return std::nullopt;
  }
  std::string sealed = base64Encode(combined);
  OPENSSL_cleanse(combined.data(), combined.size());
  return sealed;
}

std::optional<std::string> ZefraCloud::open(std::string_view sealed, std::span<const uint8_t> key) {
  if (key.size() != kKeyBytes) return std::nullopt;
  auto combined = base64DecodeStrict(sealed);
  if (!combined || combined->size() < kNonceBytes + kTagBytes) return std::nullopt;
  const size_t length = combined->size() - kNonceBytes - kTagBytes;
  uint8_t* const nonce = combined->data();
  uint8_t* const ciphertext = nonce + kNonceBytes;
  uint8_t* const tag = ciphertext + length;
  std::string plain(length, '\0');
  Cipher context(EVP_CIPHER_CTX_new());
  int written = 0;
  int finalWritten = 0;
  auto* const out = reinterpret_cast<unsigned char*>(plain.data());
  const bool opened =
      context &&
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
      EVP_DecryptUpdate(context.get(), out, &written, ciphertext, static_cast<int>(length)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1 &&
      EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) == 1 &&
      static_cast<size_t>(written + finalWritten) == length;
  if (!opened || !text::isValidUtf8(plain)) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

std::string ZefraCloud::encodeKey(std::span<const uint8_t> key) { return base64Encode(key); }

std::optional<std::vector<uint8_t>> ZefraCloud::decodeKey(std::string_view text) {
  return base64DecodeStrict(text);
}

bool ZefraCloud::looksLikeSecret(std::string_view text) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return false;
  const std::u32string scalars = text::scalars(trimmed);
  if (std::ranges::any_of(scalars, [](char32_t c) {
        return text::isWhitespaceScalar(c) || text::isNewlineScalar(c);
      })) {
    return false;
  }
  const size_t length = text::characterCount(trimmed);
  const auto isDigit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  if (length >= 4 && length <= 8 && std::ranges::all_of(scalars, isDigit)) return true;
  if (length < 8 || length > 64) return false;
  if (std::ranges::any_of(scalars, [](char32_t c) { return c > 0x7F; })) return false;
  std::string lower(trimmed);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("://") != std::string::npos || lower.starts_with("www.")) return false;
  if (lower.find('@') != std::string::npos && lower.find('.') != std::string::npos &&
      !lower.starts_with('@')) {
    return false;
  }
  const auto isLetter = [](char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); };
  return std::ranges::any_of(scalars, isLetter) && std::ranges::any_of(scalars, isDigit);
}

}  // namespace torvik
