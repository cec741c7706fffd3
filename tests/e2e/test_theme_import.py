"""theme import: a Shopify Online Store 2.0 theme laid out as `shopify theme pull`
writes it, translated by the emulator, then pushed and published by the tool."""
import json
import os
import unittest

from seeded import EmulatorTest

KEY = "import-key"
TRANSLATE = "/api/v1/storefront-theme-translations"

SEED = {
    "store": {"domain": "import-tests.tamborel.shop"},
    "keys": [{"token": KEY, "name": "import tests"}],
    "templates": [{"name": "index", "draft_markup": "<main></main>\n", "updated_at": "2024-05-02T11:47:55Z"}],
    "online_store": {"schema_version": 3, "updated_at": "2024-05-03T16:40:12.318Z", "draft": {"old": True}},
}

# Shopify writes this comment at the top of every generated JSON file.
BANNER = ("/*\n * ------------------------------------------------------------\n"
          " * IMPORTANT: The contents of this file are auto-generated.\n"
          " * ------------------------------------------------------------\n */\n")

THEME = {
    "config/settings_data.json": {
        "current": "Default",
        "presets": {"Default": {"colors_accent_1": "#121212", "type_body_font": "assistant_n4",
                                "sections": {"legacy": {"type": "x"}}}},
    },
    "templates/index.json": {
        "sections": {
            "image_banner": {"type": "image-banner", "settings": {"image_height": "large"},
                             "blocks": {"h": {"type": "heading", "settings": {"heading": "Linen & Loom"}},
                                        "b": {"type": "buttons", "settings": {"button_label_1": "Shop"}}},
                             "block_order": ["h", "b"]},
            "custom": {"type": "custom-liquid", "settings": {"custom_liquid": "{{ shop.name }}"}},
            "featured": {"type": "featured-collection", "settings": {"collection": "all", "products_to_show": 8}},
            "app": {"type": "apps", "settings": {}},
        },
        "order": ["image_banner", "custom", "featured", "app"],
    },
    "templates/product.json": {
        "sections": {"main": {"type": "main-product", "settings": {"enable_sticky_info": True}},
                     "recs": {"type": "product-recommendations", "settings": {}}},
        "order": ["main", "recs"],
    },
    "templates/collection.json": {
        "sections": {"banner": {"type": "main-collection-banner", "settings": {}},
                     "grid": {"type": "main-collection-product-grid", "settings": {"products_per_page": 16}}},
        "order": ["banner", "grid"],
    },
    "sections/header-group.json": {
        "type": "header", "name": "Header group",
        "sections": {"announcement": {"type": "announcement-bar", "settings": {}},
                     "header": {"type": "header", "settings": {"logo_position": "middle-left"}}},
        "order": ["announcement", "header"],
    },
    "sections/footer-group.json": {
        "type": "footer", "name": "Footer group",
        "sections": {"footer": {"type": "footer", "settings": {}},
                     "signup": {"type": "newsletter", "disabled": True, "settings": {}}},
        "order": ["footer", "signup"],
    },
}

SECTIONS = ["header-announcement", "header-header", "index-image_banner", "index-featured", "product-main",
            "product-recs", "collection-banner", "collection-grid", "footer-footer"]

CLOSING = ("\nNothing is live. Review the file, then `tamborel theme push` and `tamborel theme publish`.\n"
           "Section CONTENT is carried across as the theme had it and is worth reading before you publish.\n")


class ThemeImportTest(EmulatorTest):
    SEED = SEED

    def setUp(self):
        super().setUp()
        self.w.point_at(self.emu, key=KEY)

    def shopify_theme(self, files=THEME, where="shop"):
        for rel, doc in files.items():
            self.w.write(f"{where}/{rel}", doc if isinstance(doc, str) else BANNER + json.dumps(doc, indent=2))
        # What the translation never reads, as a real theme has it.
        self.w.write(f"{where}/layout/theme.liquid", "<html>{{ content_for_layout }}</html>\n")
        self.w.write(f"{where}/sections/header.liquid", "<header></header>\n")

    def run_ok(self, *args):
        r = self.w.run(*args)
        self.assertEqual(r.code, 0, r)
        self.assertEqual(r.err, "", r)
        return r

    def test_import_then_push_then_publish_puts_the_translation_live(self):
        # Into a new directory, and over a pulled checkout with --force.
        for start in ("new", "pulled"):
            with self.subTest(start=start):
                self.emu.reset()
                self.w.close()
                self.w.__init__()
                self.w.point_at(self.emu, key=KEY)
                self.shopify_theme()
                force = []
                if start == "pulled":
                    self.run_ok("theme", "pull")
                    force = ["--force"]

                r = self.run_ok("theme", "import", "shop", *force)
                self.assertEqual(r.out, "Translated 9 sections into theme/online-store.json\n" +
                                 "".join(f"  {s}\n" for s in SECTIONS) +
                                 "\n3 things did not come across:\n"
                                 "  custom-liquid              templates/index.json (custom)\n"
                                 "      custom Liquid is not translated; rebuild it as a template\n"
                                 "  apps                       templates/index.json (app)\n"
                                 "      app sections belong to apps installed on the Shopify store and do not "
                                 "come across\n"
                                 "  newsletter                 sections/footer-group.json (signup)\n"
                                 "      the section is disabled in the theme\n" + CLOSING)
                self.assertEqual(os.stat(self.w.path("theme/online-store.json")).st_mode & 0o777, 0o600)
                on_disk = json.loads(self.w.read("theme/online-store.json"))
                self.assertEqual(list(on_disk), ["schema_version", "config"])
                self.assertEqual(on_disk["schema_version"], 3)
                doc = on_disk["config"]
                self.assertEqual(list(doc), ["global", "sectionOrder", "sections", "version"])
                self.assertEqual(doc["sectionOrder"], SECTIONS)
                self.assertEqual(doc["global"], {"settings": {"colors_accent_1": "#121212",
                                                              "type_body_font": "assistant_n4"}})
                self.assertEqual(doc["sections"]["index-image_banner"], {
                    "type": "hero", "settings": {"image_height": "large"},
                    "blocks": [{"type": "heading", "settings": {"heading": "Linen & Loom"}},
                               {"type": "buttons", "settings": {"button_label_1": "Shop"}}]})
                sent = json.loads(next(e["body"] for e in self.emu.requests() if e["path"] == TRANSLATE))
                self.assertEqual(list(sent), ["settings_data", "index", "product", "collection", "header_group",
                                              "footer_group"])
                with open(self.w.path("shop/templates/index.json")) as f:
                    self.assertEqual(sent["index"], f.read())

                self.run_ok("theme", "push")
                self.run_ok("theme", "publish")
                store = self.emu.state()["online_store"]
                self.assertEqual(store["published"], doc)
                self.assertEqual(store["schema_version"], 3)

    def test_json_output(self):
        self.shopify_theme()
        r = self.run_ok("--json", "theme", "import", "shop", "-p", "out")
        got = json.loads(r.out)
        self.assertEqual(list(got), ["published", "sections", "unmapped", "written"])
        self.assertEqual(got["published"], False)
        self.assertEqual(got["sections"], SECTIONS)
        self.assertEqual(got["written"], "out/online-store.json")
        self.assertEqual(got["unmapped"][0], {"reason": "custom Liquid is not translated; rebuild it as a template",
                                              "shopify_type": "custom-liquid",
                                              "source": "templates/index.json (custom)"})

    def test_only_index_sends_the_other_files_as_empty_texts(self):
        self.w.write("shop/templates/index.json", json.dumps(THEME["templates/index.json"]))
        self.run_ok("theme", "import", "shop")
        sent = json.loads(next(e["body"] for e in self.emu.requests() if e["path"] == TRANSLATE))
        self.assertEqual({k: v for k, v in sent.items() if k != "index"},
                         {k: "" for k in ("settings_data", "product", "collection", "header_group", "footer_group")})

    def test_refusals_send_nothing_and_write_nothing(self):
        self.w.write("old-theme/templates/index.liquid", "{{ content }}\n")
        self.w.write("old-theme/layout/theme.liquid", "<html></html>\n")
        os.makedirs(self.w.path("empty"))
        self.shopify_theme()
        self.w.write("taken/online-store.json", "{\"mine\": true}\n")
        cases = [
            # (args, exit code, error)
            ([], 2, "a shopify theme directory is required, for example `tamborel theme import ./my-theme`: usage"),
            (["old-theme"], 2, "old-theme is a pre-Online-Store-2.0 theme: it has templates/index.liquid and no "
                               "templates/index.json, so its layout lives in Liquid rather than in the JSON this "
                               "reads. There is nothing here to translate: usage"),
            (["empty"], 2, "empty does not look like a Shopify theme: no templates/index.json. Pull one first with "
                           "`shopify theme pull`: usage"),
            (["shop", "-p", "taken"], 1, "taken/online-store.json already holds a theme; move it aside, or pass "
                                         "--force to overwrite it"),
            (["shop", "other"], 1, None),
        ]
        for args, code, err in cases:
            with self.subTest(args=args):
                r = self.w.run("theme", "import", *args)
                self.assertEqual(r.code, code, r)
                if err is not None:
                    self.assertEqual(r.err, f"tamborel: {err}\n")
                self.assertEqual(r.out, "")
        self.assertEqual(self.emu.requests(), [])
        self.assertEqual(self.w.read("taken/online-store.json"), "{\"mine\": true}\n")
        self.assertFalse(os.path.exists(self.w.path("theme")))

    def test_a_shopify_file_that_is_not_json_is_named(self):
        files = dict(THEME)
        files["templates/product.json"] = '{"sections": {"main": {"type": "main-product",}}}'
        self.shopify_theme(files)
        r = self.w.run("theme", "import", "shop")
        self.assertEqual(r.code, 1, r)
        self.assertIn("templates/product.json is not valid JSON", r.err)
        self.assertFalse(os.path.exists(self.w.path("theme")))

    def test_a_theme_with_nothing_translatable_writes_the_file_then_fails_naming_the_types(self):
        self.w.write("shop/templates/index.json", json.dumps({
            "sections": {"a": {"type": "mega-menu"}, "b": {"type": "lookbook"}}, "order": ["a", "b"]}))
        r = self.w.run("theme", "import", "shop")
        self.assertEqual(r.code, 1, r)
        self.assertTrue(r.out.startswith("Translated 0 sections into theme/online-store.json\n\n"
                                         "2 things did not come across:\n  mega-menu "), r)
        self.assertTrue(r.out.endswith(CLOSING), r)
        self.assertEqual(r.err, "tamborel: none of this theme's sections have an equivalent here, so there is "
                                "nothing to import; the translation is built from Dawn and Horizon, and a theme "
                                "built on neither shares none of their section names (mega-menu, lookbook)\n")
        self.assertEqual(json.loads(self.w.read("theme/online-store.json"))["config"]["sectionOrder"], [])


if __name__ == "__main__":
    unittest.main()
