#include "catalogue/edit.hpp"

namespace tb {

json::Value toJSON(const edit& e) {
  json::Value o = json::Value::object();
  o.set("row", e.Row);
  o.set("product_id", e.ProductID);
  if (!e.VariantID.empty()) o.set("variant_id", e.VariantID);
  o.set("field", e.Field);
  o.set("from", e.From);
  o.set("to", e.To);
  return o;
}

json::Value editList(const std::vector<edit>& edits) {
  json::Value list = json::Value::array();
  for (const edit& e : edits) list.push(toJSON(e));
  return list;
}

}  // namespace tb
