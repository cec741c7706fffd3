// Which Shopify sections have an equivalent here, and how they are carried across:
// the section's type becomes ours, its settings and blocks (in the theme's block
// order) come as they were. The sections of the header group come first, then the
// index, product and collection templates, then the footer group, each in the order
// its file gives; a section's key is its file's name and its Shopify id.
#include "theme_import.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "base/format.hpp"

namespace emu {
namespace {

using tb::json::Value;

struct File {
  std::string_view field;   // member of the request
  std::string_view path;    // where the file lies in a Shopify theme
  std::string_view prefix;  // of the keys of its sections; empty: no sections
};

constexpr File kSettings{"settings_data", "config/settings_data.json", ""};
// In the order their sections come in the document.
constexpr File kSectionFiles[] = {
    {"header_group", "sections/header-group.json", "header"},
    {"index", "templates/index.json", "index"},
    {"product", "templates/product.json", "product"},
    {"collection", "templates/collection.json", "collection"},
    {"footer_group", "sections/footer-group.json", "footer"},
};

// Dawn's and Horizon's section types and ours.
constexpr std::pair<std::string_view, std::string_view> kSectionTypes[] = {
    // Dawn
    {"announcement-bar", "announcement_bar"},
    {"header", "header"},
    {"footer", "footer"},
    {"image-banner", "hero"},
    {"slideshow", "slideshow"},
    {"rich-text", "rich_text"},
    {"featured-collection", "product_grid"},
    {"collection-list", "collection_list"},
    {"multicolumn", "columns"},
    {"multirow", "rows"},
    {"image-with-text", "image_with_text"},
    {"newsletter", "newsletter"},
    {"email-signup-banner", "newsletter"},
    {"video", "video"},
    {"collage", "collage"},
    {"featured-product", "featured_product"},
    {"main-product", "product_detail"},
    {"related-products", "related_products"},
    {"main-collection-banner", "collection_header"},
    {"main-collection-product-grid", "product_grid"},
    {"contact-form", "contact_form"},
    // Horizon
    {"header-announcements", "announcement_bar"},
    {"hero", "hero"},
    {"product-list", "product_grid"},
    {"product-information", "product_detail"},
    {"product-recommendations", "related_products"},
    {"main-collection", "product_grid"},
    {"collection-links", "collection_list"},
    {"media-with-content", "image_with_text"},
    {"marquee", "marquee"},
    {"section", "section"},
    {"footer-utilities", "footer_utilities"},
};

// Why a known kind of section cannot come across.
constexpr std::pair<std::string_view, std::string_view> kRefusedTypes[] = {
    {"apps", "app sections belong to apps installed on the Shopify store and do not come across"},
    {"custom-liquid", "custom Liquid is not translated; rebuild it as a template"},
    {"_blocks", "theme blocks of this kind are not translated"},
};

std::optional<std::string_view> ourType(std::string_view shopify) {
  for (const auto& [from, to] : kSectionTypes)
    if (from == shopify) return to;
  return std::nullopt;
}

std::string_view whyNot(std::string_view shopify) {
  for (const auto& [type, reason] : kRefusedTypes)
    if (type == shopify) return reason;
  if (shopify.starts_with("shopify://apps/")) return kRefusedTypes[0].second;
  return "no equivalent section here: the translation knows Dawn's and Horizon's sections";
}

// The JSON of a Shopify file, which may open with a /* ... */ comment (Shopify
// writes one at the top of every generated file) and hold // comments: both are
// blanked outside strings, so that line and column numbers stay as they were.
std::string withoutComments(std::string_view text) {
  std::string out(text);
  bool inString = false;
  for (size_t i = 0; i < out.size(); i++) {
    const char c = out[i];
    if (inString) {
      if (c == '\\') i++;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      const size_t end = out.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? out.size() : end + 2;
      for (size_t j = i; j < stop; j++)
        if (out[j] != '\n') out[j] = ' ';
      i = stop - 1;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    }
  }
  return out;
}

struct Failure {
  std::string message;
};

// The file's object, nothing when the request leaves it empty, or why it cannot be read.
std::optional<Value> readThemeFile(const Value& body, const File& f, std::optional<Failure>& failure) {
  const Value* text = body.find(f.field);
  if (text == nullptr || text->isNull()) return std::nullopt;
  if (!text->isString()) {
    failure = Failure{std::string(f.field) + " must be the text of " + std::string(f.path)};
    return std::nullopt;
  }
  if (text->text().empty()) return std::nullopt;
  auto parsed = tb::json::parse(withoutComments(text->text()));
  if (!parsed) {
    failure = Failure{std::string(f.path) + " is not valid JSON: " + parsed.error().message()};
    return std::nullopt;
  }
  if (!parsed->isObject()) {
    failure = Failure{std::string(f.path) + " must hold a JSON object"};
    return std::nullopt;
  }
  return std::move(*parsed);
}

// The section's blocks in the theme's block order (their own order when it gives none).
Value blocksOf(const Value& section) {
  Value out = Value::array();
  const Value* blocks = section.find("blocks");
  if (blocks == nullptr || !blocks->isObject()) return out;
  auto add = [&out](const Value& block) {
    Value b = Value::object();
    const Value* type = block.find("type");
    b.set("type", type ? *type : Value(""));
    const Value* settings = block.find("settings");
    b.set("settings", settings && settings->isObject() ? *settings : Value::object());
    out.push(std::move(b));
  };
  const Value* order = section.find("block_order");
  if (order != nullptr && order->isArray()) {
    for (const Value& id : order->items())
      if (const Value* block = id.isString() ? blocks->find(id.text()) : nullptr) add(*block);
  } else {
    for (const auto& [_, block] : blocks->members()) add(block);
  }
  return out;
}

// The theme's current settings: an object, or the name of one of its presets.
std::optional<Value> globalSettings(const Value& data, std::optional<Failure>& failure) {
  const Value* current = data.find("current");
  if (current == nullptr || current->isNull()) return Value::object();
  if (current->isString()) {
    const Value* presets = data.find("presets");
    const Value* preset = presets && presets->isObject() ? presets->find(current->text()) : nullptr;
    if (preset == nullptr || !preset->isObject()) {
      failure = Failure{std::string(kSettings.path) + " names the preset " + tb::quote(current->text()) +
                        " as current but does not define it"};
      return std::nullopt;
    }
    current = preset;
  }
  if (!current->isObject()) {
    failure = Failure{std::string(kSettings.path) + ": current must be an object or the name of a preset"};
    return std::nullopt;
  }
  Value settings = Value::object();
  for (const auto& [key, value] : current->members())
    if (key != "sections" && key != "content_for_index") settings.set(key, value);
  return settings;
}

}  // namespace

Response translateTheme(const Value& body) {
  std::optional<Failure> failure;
  auto invalid = [](const Failure& f) { return errorResponse(422, "validation_failed", f.message); };

  const Value* index = body.find("index");
  if (index == nullptr || !index->isString() || index->text().empty())
    return invalid({"index is required: the text of templates/index.json"});

  Value global = Value::object();
  if (auto data = readThemeFile(body, kSettings, failure)) {
    auto settings = globalSettings(*data, failure);
    if (!settings) return invalid(*failure);
    global.set("settings", std::move(*settings));
  } else if (failure) {
    return invalid(*failure);
  }

  Value sections = Value::object();
  Value order = Value::array();
  Value unmapped = Value::array();
  auto leaveOut = [&unmapped](std::string_view type, std::string source, std::string_view reason) {
    Value u = Value::object();
    u.set("shopify_type", type);
    u.set("source", std::move(source));
    u.set("reason", reason);
    unmapped.push(std::move(u));
  };
  for (const File& f : kSectionFiles) {
    auto doc = readThemeFile(body, f, failure);
    if (failure) return invalid(*failure);
    if (!doc) continue;
    const Value* list = doc->find("sections");
    if (list == nullptr || !list->isObject())
      return invalid({std::string(f.path) + " has no sections object"});
    std::vector<std::string> ids;
    if (const Value* o = doc->find("order"); o != nullptr && o->isArray()) {
      for (const Value& id : o->items())
        if (id.isString()) ids.push_back(id.text());
    } else {
      for (const auto& [id, _] : list->members()) ids.push_back(id);
    }
    for (const std::string& id : ids) {
      const Value* section = list->find(id);
      if (section == nullptr || !section->isObject()) continue;  // an order entry without its section
      const Value* typeValue = section->find("type");
      const std::string type = typeValue && typeValue->isString() ? typeValue->text() : "";
      const std::string source = std::string(f.path) + " (" + id + ")";
      if (const Value* off = section->find("disabled"); off && off->isBool() && off->asBool()) {
        leaveOut(type, source, "the section is disabled in the theme");
        continue;
      }
      auto ours = ourType(type);
      if (!ours) {
        leaveOut(type, source, whyNot(type));
        continue;
      }
      Value s = Value::object();
      s.set("type", *ours);
      const Value* settings = section->find("settings");
      s.set("settings", settings && settings->isObject() ? *settings : Value::object());
      s.set("blocks", blocksOf(*section));
      const std::string key = std::string(f.prefix) + "-" + id;
      if (sections.find(key) != nullptr) continue;  // listed twice in the order
      sections.set(key, std::move(s));
      order.push(key);
    }
  }

  Value out = Value::object();
  out.set("version", 1);
  out.set("global", std::move(global));
  out.set("sections", std::move(sections));
  out.set("sectionOrder", std::move(order));
  out.set("unmapped", std::move(unmapped));
  return dataResponse(out);
}

}  // namespace emu
