#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace torvik::ResourceLog {

// Reports that the resource file at `path` was refused, or opened without a damaged part, and
// why: one error line "refused <path>: <reason>" in the "resources" log area. A damaged install
// then shows in the log instead of only as worse candidates. Resource paths are not user data,
// so the path is printed in clear. Any thread.
void refused(const std::filesystem::path& path, std::string_view reason);

// Why ResourceFile::map(path) gave nothing: none when there is no file at all (an absent
// optional file is no fault), else a short reason such as "not a regular file", "empty" or the
// system's error text.
[[nodiscard]] std::optional<std::string> unmappableReason(const std::filesystem::path& path);

// refused(path, reason) with the reason above, when there is one.
void unmappable(const std::filesystem::path& path);

// Why ResourceFile::string(path) gave nothing: none when there is no file at all, else the
// reasons of unmappableReason (an empty file is empty text, not a fault) or "not UTF-8 text".
[[nodiscard]] std::optional<std::string> unreadableTextReason(const std::filesystem::path& path);

// refused(path, reason) with the reason above, when there is one.
void unreadableText(const std::filesystem::path& path);

// ResourceFile::string(path), calling unreadableText(path) when that gives nothing.
[[nodiscard]] std::optional<std::string> readText(const std::filesystem::path& path);

}  // namespace torvik::ResourceLog
