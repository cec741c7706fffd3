// `products import`: sends back only the cells of a CSV that differ from the store.
// Every row names an existing product, and maybe an existing variant; nothing is
// created or deleted.
#include <algorithm>
#include <map>
#include <set>

#include "api/products.hpp"
#include "base/format.hpp"
#include "catalogue/edit.hpp"
#include "catalogue/product_rows.hpp"
#include "catalogue/snapshot.hpp"
#include "cmd/products/products.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "cmdutil/inflight.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

using api::Product;

// Applies a product CSV back to the store, sending only the cells that differ, with an optional
// export record that keeps values and exposes conflicts. The file is checked, the record loaded,
// and the store paged into a ProductSnapshot, which is diffed together with the ThreeWay state
// that collects held values and conflicts. Conflicts refuse the import unless it is forced.
// Otherwise the edits are listed and, outside a dry run, sent through sendEachItem as one update
// per product and then one per variant. The record is rewritten to match the file after a full
// success, or when nothing needs sending.
Status runProductsImport(Context& ctx, api::Client& client, const std::string& path, const std::string& storeName,
                         bool dryRun, bool force, bool asJSON) {
  auto file = loadCSV(ctx, path);
  if (!file) return fail(file.error());
  if (file->table.size() < 2) return fail(errorf("%s has a header and no rows: %w", path, ErrUsage));
  for (std::string_view col : {"product_id", "variant_id"}) {
    if (!file->index.contains(col))
      return fail(errorf("%s has no %s column, so no row can be matched to anything: %w", path, col, ErrUsage));
  }
  auto record = loadExportRecord(ctx, path, kProductsKind, storeName);
  if (!record) return fail(record.error());
  // record wraps an optional export record. With none, the pointer is null, and held starts empty
  // for diffProducts to fill.
  ThreeWay threeWay{*record ? &**record : nullptr, force, {}};

  ProductSnapshot store;
  Progress progress(ctx, asJSON, "Reading the store's products");
  progress.follow(client);
  progress.start();
  if (auto st = api::EachProductPage(client, ctx.cancel, 0,
                                     [&store](std::vector<Product>& page) {
                                       for (const Product& p : page) store.add(p);
                                     });
      !st)
    return fail(st.error());
  store.index();
  auto diffed = diffProducts(*file, store, &threeWay);
  if (!diffed) return fail(diffed.error());
  std::vector<edit>& edits = *diffed;

  std::stable_sort(edits.begin(), edits.end(), [](const edit& a, const edit& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Field < b.Field;
  });
  auto document = [&](bool dry) {
    json::Value doc = json::Value::object();
    doc.set("dry_run", dry);
    doc.set("edits", editList(edits));
    addHeld(doc, threeWay);
    return doc;
  };
  // Built before any early return, so the refusal, the nothing-to-send message and the listings
  // all show the same held values.
  const std::string held = heldListing(threeWay.held, "row", 18, 0);
  // Conflicts are checked before the dry-run branch, so a dry run with conflicts is refused as
  // well unless --force is given.
  if (!threeWay.held.conflicts.empty() && !force)
    return refuseConflicts(ctx, asJSON, path, threeWay, held, document(dryRun));
  // The record of the file as it now stands, once the store holds all of it.
  auto updateRecord = [&]() -> Status {
    // A dry run never touches the record, and without a record there is nothing to update.
    if (!threeWay.record || dryRun) return {};
    return updateExportRecord(ctx, path, productsRecordOf(*file, storeName));
  };
  // No edits means the store already matches the file, so the record is refreshed to the file as
  // it stands before the report.
  if (edits.empty()) {
    if (auto st = updateRecord(); !st) return st;
    return emit(*ctx.out, asJSON, nothingToSend(held), document(dryRun));
  }

  ImportListing listing;
  // The listing gets one entry per edit, in the order of edits, so entry k is edits[k]. stopped
  // relies on that match.
  for (const edit& e : edits) {
    listing.add(sprintf("  row %-4d %-18s %-16s %q → %q\n", e.Row,
                        termSafe(e.VariantID.empty() ? e.ProductID : e.VariantID), termSafe(e.Field), e.From, e.To));
  }
  if (dryRun) {
    return emit(*ctx.out, asJSON,
                listing.text() + held + sprintf("\n%d field(s) would change. Nothing was sent.\n", edits.size()),
                document(true));
  }

  // One entry per product or variant with non-empty changes, in ID order. The keys view strings
  // the snapshot owns.
  std::map<std::string_view, const api::Changes*> productOrder, variantOrder;
  std::map<std::string_view, std::string_view> variantProduct;
  for (size_t i = 0; i < store.products.size(); i++) {
    const StoredProduct& p = store.products[i];
    if (p.changes != 0 && !store.changes[p.changes - 1].empty()) productOrder[p.ID] = &store.changes[p.changes - 1];
  }
  for (size_t i = 0; i < store.variants.size(); i++) {
    const StoredVariant& v = store.variants[i];
    if (v.changes == 0 || store.changes[v.changes - 1].empty()) continue;
    variantOrder[v.ID] = &store.changes[v.changes - 1];
    // The variant update also needs its product's ID, which is taken from the product at index
    // rowProduct.
    variantProduct[v.ID] = store.products[v.rowProduct].ID;
  }
  // One request per product, then per variant, each carrying all of its edits.
  std::set<std::string_view> sentProducts, sentVariants;
  // On failure, each listed edit is marked by whether its product or variant is already in
  // sentProducts or sentVariants, so the report shows which edits reached the store.
  auto stopped = [&](Error failure) {
    return listing.stopped(ctx, asJSON, [&](size_t k) {
      const edit& e = edits[k];
      return e.VariantID.empty() ? sentProducts.contains(e.ProductID) : sentVariants.contains(e.VariantID);
    }, std::move(failure));
  };
  // The products go several at a time, then the variants.
  progress.start(productOrder.size() + variantOrder.size(), "Importing products");
  using Pending = std::vector<std::pair<std::string_view, const api::Changes*>>;
  // items copies a map into a vector so that sendEachItem can address each entry by index. The
  // second callback records the item's ID in sent and steps the progress.
  auto sendAll = [&](const Pending& items, std::set<std::string_view>& sent, const auto& update) {
    return sendEachItem(
        *client.pacer, items.size(), [&](size_t i) { return update(items[i].first, *items[i].second); },
        [&](size_t i) -> Status {
          sent.insert(items[i].first);
          progress.step();
          return {};
        });
  };
  Status st = sendAll(Pending(productOrder.begin(), productOrder.end()), sentProducts,
                      [&](std::string_view id, const api::Changes& c) -> Status {
                        if (auto done = api::UpdateProduct(client, ctx.cancel, id, c); !done)
                          return fail(errorf("updating product %s: %w", id, done.error()));
                        return {};
                      });
  // Variants are sent only when every product update succeeded.
  if (st) {
    st = sendAll(Pending(variantOrder.begin(), variantOrder.end()), sentVariants,
                 [&](std::string_view id, const api::Changes& c) -> Status {
                   // at() cannot miss here: every key of variantOrder was put into variantProduct
                   // in the same loop.
                   if (auto done = api::UpdateVariant(client, ctx.cancel, variantProduct.at(id), id, c); !done)
                     return fail(errorf("updating variant %s: %w", id, done.error()));
                   return {};
                 });
  }
  progress.end();
  // A failure returns before the record update, so the previous record stays for the next run.
  if (!st) return stopped(st.error());
  if (auto recorded = updateRecord(); !recorded) return recorded;
  return emit(*ctx.out, asJSON,
              listing.text() + held +
                  sprintf("\nApplied %d field(s) across %d product(s) and %d variant(s).\n", edits.size(),
                          productOrder.size(), variantOrder.size()),
              document(false));
}

}  // namespace

std::unique_ptr<cli::Command> newProductsImportCmd(Context& ctx) {
  auto imp = std::make_unique<cli::Command>("import <file>", "Apply a CSV back to the catalogue");
  imp->longHelp =
      "Sends only the cells that DIFFER from the store, so an untouched column is never rewritten.\n\n" +
      std::string(kImportRecordHelp) +
      "\n\nRun with --dry-run first: it prints every field it would change (and, with a record, every value it "
      "keeps and every conflict), and sends nothing.";
  imp->args = cli::ExactArgs(1);
  imp->flags().addBool("dry-run", 0, false, "report what would change and send nothing");
  imp->flags().addBool("force", 0, false, kForceHelp);
  imp->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    auto store = recordStore(self, ctx);
    if (!store) return fail(store.error());
    return runProductsImport(ctx, *client, args[0], *store, self.getBool("dry-run"), self.getBool("force"),
                             jsonFlag(self));
  };
  return imp;
}

}  // namespace tb
