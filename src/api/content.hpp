// Pages and blog posts: the store's prose, which `content` moves to and from local
// files. A created item starts as a draft; neither status nor id is ever sent, so an
// update leaves the status as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::api {

struct Page {
  std::string ID;
  std::string Slug;
  std::string Title;
  std::string Body;  // Markdown
  std::string Status;
  std::optional<std::string> MetaTitle;
  std::optional<std::string> MetaDescription;
  std::optional<std::string> PublishedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct BlogPost {
  std::string ID;
  std::string Slug;
  std::string Title;
  json::Value Body;  // raw JSON, passed through unchanged; null when absent
  std::string Status;
  std::optional<std::string> Excerpt;
  std::optional<std::string> Category;
  std::optional<std::string> AuthorName;
  std::optional<std::string> AuthorBio;
  std::optional<std::string> CoverImageURL;
  std::optional<std::string> SEOMetaTitle;
  std::optional<std::string> SEOMetaDescription;
  std::optional<std::string> SEOOgImageURL;
  std::vector<std::string> Tags;
  std::string PublishedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
};

bool fromJSON(const json::Value& v, Page& out);
bool fromJSON(const json::Value& v, BlogPost& out);
// Every member of the record in declaration order, empty ones left out.
json::Value toJSON(const Page& p);
json::Value toJSON(const BlogPost& p);

// The body of a page create or update: slug, title and body always, the meta texts
// when present.
json::Value pageBody(const Page& p);
// The body of a blog post create or update: slug and title always; body when it is
// not empty; the optional texts when present (empty included); tags when not empty.
json::Value blogBody(const BlogPost& p);

// Every page and every post, read whole through cursor pages of 100.
Result<std::vector<Page>> ListPages(Client& c, const CancelContext& ctx);
Result<Page> CreatePage(Client& c, const CancelContext& ctx, const Page& p);
Result<Page> UpdatePage(Client& c, const CancelContext& ctx, std::string_view id, const Page& p);
Result<std::vector<BlogPost>> ListBlogPosts(Client& c, const CancelContext& ctx);
Result<BlogPost> CreateBlogPost(Client& c, const CancelContext& ctx, const BlogPost& p);
Result<BlogPost> UpdateBlogPost(Client& c, const CancelContext& ctx, std::string_view id, const BlogPost& p);

}  // namespace tb::api
