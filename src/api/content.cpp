/*
 * Maps pages and blog posts between records and JSON, and wraps their list, create and update
 * endpoints. fromJSON reads every member through readMember and stops at the first that does not
 * fit. toJSON writes every field but skips empty strings and absent optionals. pageBody and
 * blogBody build the smaller request bodies, which leave out id, status and timestamps. Updates
 * put the id into the path as one escaped segment, and lists fetch every cursor page through
 * listAll.
 */
#include "api/content.hpp"

#include "base/url.hpp"

namespace tb::api {
namespace {

// An empty string counts as absent and is left out, so this overload never sends an empty value.
void setIf(json::Value& o, const char* key, const std::string& v) {
  if (!v.empty()) o.set(key, v);
}

// Unlike the string overload, a present but empty optional is still sent, so an explicit empty
// text goes out.
void setIf(json::Value& o, const char* key, const std::optional<std::string>& v) {
  if (v) o.set(key, *v);
}

// The optional texts of a post when present, then its tags when there are any.
void setPostTexts(json::Value& o, const BlogPost& p) {
  setIf(o, "excerpt", p.Excerpt);
  setIf(o, "category", p.Category);
  setIf(o, "author_name", p.AuthorName);
  setIf(o, "author_bio", p.AuthorBio);
  setIf(o, "cover_image_url", p.CoverImageURL);
  setIf(o, "seo_meta_title", p.SEOMetaTitle);
  setIf(o, "seo_meta_description", p.SEOMetaDescription);
  setIf(o, "seo_og_image_url", p.SEOOgImageURL);
  // An empty tag list is left out rather than sent as an empty array.
  if (!p.Tags.empty()) {
    json::Value tags = json::Value::array();
    for (const auto& t : p.Tags) tags.push(t);
    o.set("tags", std::move(tags));
  }
}

// An id as one path segment ("." and ".." escaped whole, so never a dot segment).
std::string idSegment(std::string_view id) { return pathEscape(id); }

}  // namespace

// Stops at the first member that does not fit. Fields read before it keep their new values, so
// `out` may be partly filled when this returns false.
bool fromJSON(const json::Value& v, Page& out) {
  if (!v.isObject()) return false;
  return readMember(v, "id", out.ID) && readMember(v, "slug", out.Slug) && readMember(v, "title", out.Title) &&
         readMember(v, "body", out.Body) && readMember(v, "status", out.Status) &&
         readMember(v, "meta_title", out.MetaTitle) && readMember(v, "meta_description", out.MetaDescription) &&
         readMember(v, "published_at", out.PublishedAt) && readMember(v, "created_at", out.CreatedAt) &&
         readMember(v, "updated_at", out.UpdatedAt);
}

bool fromJSON(const json::Value& v, BlogPost& out) {
  if (!v.isObject()) return false;
  return readMember(v, "id", out.ID) && readMember(v, "slug", out.Slug) && readMember(v, "title", out.Title) &&
         readMember(v, "body", out.Body) && readMember(v, "status", out.Status) &&
         readMember(v, "excerpt", out.Excerpt) && readMember(v, "category", out.Category) &&
         readMember(v, "author_name", out.AuthorName) && readMember(v, "author_bio", out.AuthorBio) &&
         readMember(v, "cover_image_url", out.CoverImageURL) && readMember(v, "seo_meta_title", out.SEOMetaTitle) &&
         readMember(v, "seo_meta_description", out.SEOMetaDescription) &&
         readMember(v, "seo_og_image_url", out.SEOOgImageURL) && readMember(v, "tags", out.Tags) &&
         readMember(v, "published_at", out.PublishedAt) && readMember(v, "created_at", out.CreatedAt) &&
         readMember(v, "updated_at", out.UpdatedAt);
}

json::Value toJSON(const Page& p) {
  json::Value o = json::Value::object();
  setIf(o, "id", p.ID);
  // Slug and title are always written, even when empty; the other fields follow the setIf rules.
  o.set("slug", p.Slug);
  o.set("title", p.Title);
  setIf(o, "body", p.Body);
  setIf(o, "status", p.Status);
  setIf(o, "meta_title", p.MetaTitle);
  setIf(o, "meta_description", p.MetaDescription);
  setIf(o, "published_at", p.PublishedAt);
  setIf(o, "created_at", p.CreatedAt);
  setIf(o, "updated_at", p.UpdatedAt);
  return o;
}

json::Value toJSON(const BlogPost& p) {
  json::Value o = json::Value::object();
  setIf(o, "id", p.ID);
  o.set("slug", p.Slug);
  o.set("title", p.Title);
  // Only a null Body is left out. Any other JSON value, an empty string included, goes out as it
  // is.
  if (!p.Body.isNull()) o.set("body", p.Body);
  setIf(o, "status", p.Status);
  setPostTexts(o, p);
  setIf(o, "published_at", p.PublishedAt);
  setIf(o, "created_at", p.CreatedAt);
  setIf(o, "updated_at", p.UpdatedAt);
  return o;
}

json::Value pageBody(const Page& p) {
  json::Value o = json::Value::object();
  o.set("slug", p.Slug);
  o.set("title", p.Title);
  // Unlike toJSON(Page), the body is sent even when empty, as an empty string.
  o.set("body", p.Body);
  setIf(o, "meta_title", p.MetaTitle);
  setIf(o, "meta_description", p.MetaDescription);
  return o;
}

json::Value blogBody(const BlogPost& p) {
  json::Value o = json::Value::object();
  o.set("slug", p.Slug);
  o.set("title", p.Title);
  if (!p.Body.isNull()) o.set("body", p.Body);
  setPostTexts(o, p);
  return o;
}

Result<std::vector<Page>> ListPages(Client& c, const CancelContext& ctx) {
  // limit=100 is part of the path. doPages adds the `after` cursor to this same path for each
  // later page.
  return c.listAll<Page>(ctx, "/api/v1/pages?limit=100");
}

Result<Page> CreatePage(Client& c, const CancelContext& ctx, const Page& p) {
  return c.do_<Page>(ctx, "POST", "/api/v1/pages", pageBody(p));
}

Result<Page> UpdatePage(Client& c, const CancelContext& ctx, std::string_view id, const Page& p) {
  // The id is escaped as a single segment, so a slash or a dot segment in it cannot change the
  // route.
  return c.do_<Page>(ctx, "PATCH", "/api/v1/pages/" + idSegment(id), pageBody(p));
}

Result<std::vector<BlogPost>> ListBlogPosts(Client& c, const CancelContext& ctx) {
  return c.listAll<BlogPost>(ctx, "/api/v1/blog-posts?limit=100");
}

Result<BlogPost> CreateBlogPost(Client& c, const CancelContext& ctx, const BlogPost& p) {
  return c.do_<BlogPost>(ctx, "POST", "/api/v1/blog-posts", blogBody(p));
}

Result<BlogPost> UpdateBlogPost(Client& c, const CancelContext& ctx, std::string_view id, const BlogPost& p) {
  return c.do_<BlogPost>(ctx, "PATCH", "/api/v1/blog-posts/" + idSegment(id), blogBody(p));
}

}  // namespace tb::api
