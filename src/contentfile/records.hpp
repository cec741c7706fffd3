// Pages and blog posts as local files: a page's fields as the front matter of its
// Markdown file and back, and a post as its indented JSON file.
#pragma once

#include <string>

#include "api/content.hpp"
#include "base/json.hpp"
#include "contentfile/contentfile.hpp"

namespace tb {

// The page's fields as front matter: id, slug, title, status, and the meta texts when
// it has them.
json::Value pageDoc(const api::Page& p);

// The page a file describes: id, slug and title as text, the body, and the meta texts
// when their keys are present (a key without a value sends "").
api::Page pageFrom(const contentfile::Doc& doc);

// The bytes of a post's file: its record as indented JSON and "\n".
std::string postJSON(const api::BlogPost& p);

}  // namespace tb
