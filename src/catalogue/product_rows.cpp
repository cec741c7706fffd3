#include "catalogue/product_rows.hpp"

#include <charconv>
#include <string>

#include "catalogue/snapshot.hpp"

namespace tb {

void productRows(const std::vector<api::Product>& products,
                 const std::function<void(const std::array<std::string_view, 13>&)>& each) {
  static const std::string kEmpty;
  char price[24];
  for (const api::Product& p : products) {
    std::array<std::string_view, 13> row{p.ID, p.Handle, p.Title, p.Status, p.Description ? *p.Description : kEmpty};
    if (p.Variants.empty()) {
      each(row);
      continue;
    }
    for (const api::Variant& v : p.Variants) {
      auto end = std::to_chars(price, price + sizeof price, v.PriceMinor).ptr;
      row[5] = v.ID;
      row[6] = v.Title;
      row[7] = v.SKU ? std::string_view(*v.SKU) : std::string_view();
      row[8] = std::string_view(price, static_cast<size_t>(end - price));
      row[9] = v.CurrencyCode;
      row[10] = boolText(v.ManageInventory);
      row[11] = boolText(v.AllowBackorder);
      row[12] = boolText(v.RequiresShipping);
      each(row);
    }
  }
}

}  // namespace tb
