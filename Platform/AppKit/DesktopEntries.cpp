#include "AppKit/DesktopEntries.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>

namespace torvik::platform::DesktopEntries {

namespace {

struct GUnref {
  void operator()(gpointer pointer) const { g_object_unref(pointer); }
};

std::string text(const char* value) { return value ? std::string(value) : std::string(); }

}  // namespace

std::vector<Entry> shown() {
  std::vector<Entry> out;
  GList* all = g_app_info_get_all();
  for (GList* node = all; node; node = node->next) {
    auto* info = G_APP_INFO(node->data);
    if (!G_IS_DESKTOP_APP_INFO(info) || !g_app_info_should_show(info)) continue;
    auto* desktop = G_DESKTOP_APP_INFO(info);
    char* plain = g_desktop_app_info_get_string(desktop, "Name");
    out.push_back({.id = text(g_app_info_get_id(info)),
                   .displayName = text(g_app_info_get_display_name(info)),
                   .name = text(plain),
                   .path = text(g_desktop_app_info_get_filename(desktop))});
    g_free(plain);
  }
  g_list_free_full(all, g_object_unref);
  // GIO lists in no fixed order; callers' ties must be reproducible.
  std::ranges::sort(out, {}, &Entry::id);
  return out;
}

bool launch(std::string_view id, std::span<const std::string> uris) {
  const std::string name(id);
  std::unique_ptr<GDesktopAppInfo, GUnref> info(g_desktop_app_info_new(name.c_str()));
  if (!info) return false;
  GList* list = nullptr;
  for (const auto& uri : uris) list = g_list_append(list, const_cast<char*>(uri.c_str()));
  GError* error = nullptr;
  const bool ok = list ? g_app_info_launch_uris(G_APP_INFO(info.get()), list, nullptr, &error)
                       : g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error);
  g_list_free(list);
  if (error) g_error_free(error);
  return ok;
}

bool openDefault(std::string_view uri) {
  const std::string address(uri);
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

std::optional<SchemeAndHost> parse(std::string_view uri) {
  const std::string address(uri);
  if (address.find('\0') != std::string::npos) return std::nullopt;
  GUri* parsed = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return std::nullopt;
  SchemeAndHost out{.scheme = text(g_uri_get_scheme(parsed)), .host = text(g_uri_get_host(parsed))};
  g_uri_unref(parsed);
  std::ranges::transform(out.scheme, out.scheme.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

}  // namespace torvik::platform::DesktopEntries
