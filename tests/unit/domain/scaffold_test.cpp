/*
 * Checks that scaffold::Render matches language names regardless of case and returns a map from
 * file name to template text. An unknown language fails with a message that lists the same names
 * joinLanguages returns.
 */
#include "scaffold/scaffold.hpp"

#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(Scaffold, RenderLanguages) {
  EXPECT_EQ(scaffold::joinLanguages(), "node, python");
  auto node = scaffold::Render("Node");
  ASSERT_TRUE(node);
  ASSERT_EQ(node->size(), 2u);
  EXPECT_NE(node->at("verify.js").find("timingSafeEqual"), std::string::npos);
  EXPECT_NE(node->at("server.js").find("TAMBOREL_WEBHOOK_SECRET is not set"), std::string::npos);
  auto py = scaffold::Render("PYTHON");
  ASSERT_TRUE(py);
  EXPECT_EQ(py->count("verify.py") + py->count("server.py"), 2u);
  auto ruby = scaffold::Render("ruby");
  ASSERT_FALSE(ruby);
  EXPECT_EQ(ruby.error().message(), "no receiver template for \"ruby\"; available: node, python");
}

}  // namespace
}  // namespace tb
