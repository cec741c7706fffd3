/*
 * Converts between a page record and the front matter of its Markdown file, and renders a blog
 * post as indented JSON ending in a newline.
 */
#include "contentfile/records.hpp"

namespace tb {

json::Value pageDoc(const api::Page& p) {
  json::Value meta = json::Value::object();
  meta.set("id", p.ID);
  meta.set("slug", p.Slug);
  meta.set("title", p.Title);
  meta.set("status", p.Status);
  if (p.MetaTitle) meta.set("meta_title", *p.MetaTitle);
  if (p.MetaDescription) meta.set("meta_description", *p.MetaDescription);
  return meta;
}

std::string postJSON(const api::BlogPost& p) { return json::writeIndent(api::toJSON(p)) + "\n"; }

api::Page pageFrom(const contentfile::Doc& doc) {
  api::Page p;
  p.ID = doc.String("id");
  p.Slug = doc.String("slug");
  p.Title = doc.String("title");
  p.Body = doc.Body;
  // Presence decides, not the value: a key holding null still sets the optional, to the empty text
  // String gives for null.
  if (doc.Has("meta_title")) p.MetaTitle = doc.String("meta_title");
  if (doc.Has("meta_description")) p.MetaDescription = doc.String("meta_description");
  return p;
}

}  // namespace tb
