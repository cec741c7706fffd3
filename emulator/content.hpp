// Pages and blog posts as the emulated store keeps them, and the OpenAPI description
// of the emulator's API (emulator/openapi.yaml, built into the executable).
//
// Seed sections (both optional):
//   "pages":      [{"id", "slug", "title", "body", "status", "meta_title",
//                   "meta_description", "published_at", "created_at", "updated_at"}]
//   "blog_posts": [{"id", "slug", "title", "body" (any JSON), "status", "excerpt",
//                   "category", "author_name", "author_bio", "cover_image_url",
//                   "seo_meta_title", "seo_meta_description", "seo_og_image_url",
//                   "tags", "published_at", "created_at", "updated_at"}]
// A missing id is given one ("page_0001", "post_0001"); a missing status is "draft".
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "exchange.hpp"
#include "state.hpp"

namespace emu {

enum class ContentKind { Page, Post };

// Reads a seed section into `out`; the error names the offending member.
tb::Status loadContent(const tb::json::Value& v, ContentKind kind, std::vector<tb::json::Value>& out);

// The records of a kind in the order they were created.
std::vector<tb::json::Value> listContent(const State& st, ContentKind kind);
Response getContent(const State& st, ContentKind kind, const std::string& id);
// POST: slug and title required, the slug unique; starts as a draft (201).
Response createContent(State& st, ContentKind kind, const tb::json::Value& body);
// PATCH: the fields given change; id and status cannot be set.
Response updateContent(State& st, ContentKind kind, const std::string& id, const tb::json::Value& body);

// GET /openapi.yaml: the description of the API, no key needed.
Response openapiDocument(const Request& req);

}  // namespace emu
