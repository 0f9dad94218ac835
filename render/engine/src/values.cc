/*
 * Implements a tree of typed values: CefValue holds one scalar, binary, dictionary or list, and
 * the two containers hold CefValues. Whatever is stored is first checked for other holders: a tree
 * that only the passed reference holds is adopted, any other is copied deeply, so later changes
 * through an outside handle do not reach the stored tree. Getters work the other way and hand out
 * the stored object itself. The typed setters of both containers build a fresh CefValue and pass
 * it to Put, which keeps null pointers out; comparing, copying and the sharing test then recurse
 * through the entries without checking for them.
 */
#include <algorithm>
#include <cstring>

#include "cef_values.h"

namespace {

// A fresh value filled by one of CefValue's setters; null when the setter refuses.
template <class Fill>
CefRefPtr<CefValue> MakeValue(Fill fill) {
  // A refusal, such as a null list, travels on as a null pointer, which Put turns into false.
  CefRefPtr<CefValue> v = CefValue::Create();
  return fill(*v) ? v : nullptr;
}

bool SameTree(const CefRefPtr<CefValue>& a, const CefRefPtr<CefValue>& b) {
  // Two null pointers count as equal, a null and a value do not.
  if (!a || !b)
    return !a && !b;
  return a->IsEqual(b);
}

}  // namespace

// --- CefBinaryValue -----------------------------------------------------------------

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t data_size) {
  CefRefPtr<CefBinaryValue> value(new CefBinaryValue());
  // A null pointer or a zero size gives an empty value, not a failure. Otherwise the bytes are
  // copied, so the caller may free its buffer.
  if (data && data_size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    value->bytes_.assign(bytes, bytes + data_size);
  }
  return value;
}

bool CefBinaryValue::IsEqual(CefRefPtr<CefBinaryValue> that) const {
  return that && that->bytes_ == bytes_;
}

CefRefPtr<CefBinaryValue> CefBinaryValue::Copy() const {
  return Create(bytes_.data(), bytes_.size());
}

size_t CefBinaryValue::GetData(void* buffer, size_t buffer_size, size_t data_offset) const {
  // Also guards the subtraction below, which would wrap around for an offset past the end.
  if (!buffer || data_offset >= bytes_.size())
    return 0;
  // Copies what fits and what is left: with 10 bytes, offset 8 and a buffer of 5, the result is 2.
  size_t n = std::min(buffer_size, bytes_.size() - data_offset);
  std::memcpy(buffer, bytes_.data() + data_offset, n);
  return n;
}

// --- CefValue -----------------------------------------------------------------------

CefRefPtr<CefValue> CefValue::Create() { return new CefValue(); }

// Clears all the members, so that only the one matching the type is set afterwards. It also
// releases the old subtree, which is why setters secure their new value before calling it.
void CefValue::Reset(CefValueType type) {
  type_ = type;
  bool_ = false;
  int_ = 0;
  double_ = 0;
  string_.clear();
  binary_ = nullptr;
  dictionary_ = nullptr;
  list_ = nullptr;
}

bool CefValue::IsEqual(CefRefPtr<CefValue> that) const {
  if (!that)
    return false;
  if (that.get() == this)
    return true;
  // Types are compared before contents, so the int 1 and the double 1.0 are unequal, although
  // GetDouble gives 1 for both.
  if (that->type_ != type_)
    return false;
  switch (type_) {
    case VTYPE_INVALID:
    case VTYPE_NULL:
      return true;
    case VTYPE_BOOL:
      return bool_ == that->bool_;
    case VTYPE_INT:
      return int_ == that->int_;
    case VTYPE_DOUBLE:
      // Plain comparison: two separate values holding NaN are unequal, while one value compared
      // with itself was already accepted above.
      return double_ == that->double_;
    case VTYPE_STRING:
      return string_ == that->string_;
    case VTYPE_BINARY:
      // The pointer is set whenever the type is VTYPE_BINARY, since SetBinary refuses null; the
      // same holds for the two container types below.
      return binary_->IsEqual(that->binary_);
    case VTYPE_DICTIONARY:
      return dictionary_->IsEqual(that->dictionary_);
    case VTYPE_LIST:
      return list_->IsEqual(that->list_);
  }
  return false;
}

// True only if nobody else holds any node of the tree. A caller that kept a handle to a nested
// list makes the whole tree shared, and storing it then copies.
bool CefValue::IsUnshared() const {
  return HasOneRef() && (!binary_ || binary_->IsUnshared()) &&
         (!dictionary_ || dictionary_->IsUnshared()) && (!list_ || list_->IsUnshared());
}

CefRefPtr<CefValue> CefValue::ForStore(CefRefPtr<CefValue> value) {
  // The test counts references, so callers must move their pointer in; a copy left behind in the
  // caller would force a deep copy.
  CefRefPtr<CefValue> stored = !value ? Create() : value->IsUnshared() ? value : value->Copy();
  // Gives up the parameter's reference, leaving stored as the holder.
  value = nullptr;
  // Makes an empty slot an explicit null, so that VTYPE_INVALID from a container's GetType can
  // mean that the entry is missing.
  if (stored->GetType() == VTYPE_INVALID)
    stored->SetNull();
  return stored;
}

// Nested values are copied as well, so the result shares no node with the original and passes
// IsUnshared as long as only the caller holds it.
CefRefPtr<CefValue> CefValue::Copy() const {
  CefRefPtr<CefValue> copy = Create();
  copy->type_ = type_;
  copy->bool_ = bool_;
  copy->int_ = int_;
  copy->double_ = double_;
  copy->string_ = string_;
  if (binary_)
    copy->binary_ = binary_->Copy();
  if (dictionary_)
    copy->dictionary_ = dictionary_->Copy();
  if (list_)
    copy->list_ = list_->Copy();
  return copy;
}

double CefValue::GetDouble() const {
  if (type_ == VTYPE_DOUBLE)
    return double_;
  // An int is widened, so 3 reads as 3.0. Other types, strings included, give 0.
  if (type_ == VTYPE_INT)
    return int_;
  return 0;
}

// This and the next two return the held object, not a copy: changes through it show up in this
// value, and holding it makes the tree count as shared. The pointer is null when the value has
// another type.
CefRefPtr<CefBinaryValue> CefValue::GetBinary() const { return binary_; }
CefRefPtr<CefDictionaryValue> CefValue::GetDictionary() const { return dictionary_; }
CefRefPtr<CefListValue> CefValue::GetList() const { return list_; }

bool CefValue::SetNull() {
  Reset(VTYPE_NULL);
  return true;
}

bool CefValue::SetBool(bool value) {
  Reset(VTYPE_BOOL);
  bool_ = value;
  return true;
}

bool CefValue::SetInt(int value) {
  Reset(VTYPE_INT);
  int_ = value;
  return true;
}

bool CefValue::SetDouble(double value) {
  Reset(VTYPE_DOUBLE);
  double_ = value;
  return true;
}

bool CefValue::SetString(const CefString& value) {
  CefString copy = value;  // value may alias string_
  Reset(VTYPE_STRING);
  string_ = std::move(copy);
  return true;
}

bool CefValue::SetBinary(CefRefPtr<CefBinaryValue> value) {
  if (!value)
    return false;
  // Decided before Reset, because value may be the very object held here. It then has two holders
  // and is copied while still intact.
  CefRefPtr<CefBinaryValue> stored = value->IsUnshared() ? value : value->Copy();
  value = nullptr;
  Reset(VTYPE_BINARY);
  binary_ = stored;
  return true;
}

bool CefValue::SetDictionary(CefRefPtr<CefDictionaryValue> value) {
  if (!value)
    return false;
  // The copy also prevents cycles. If this value is an entry of the dictionary passed in, it is
  // held both there and by its user, so the dictionary counts as shared and a copy is stored.
  CefRefPtr<CefDictionaryValue> stored = value->IsUnshared() ? value : value->Copy();
  value = nullptr;
  Reset(VTYPE_DICTIONARY);
  dictionary_ = stored;
  return true;
}

bool CefValue::SetList(CefRefPtr<CefListValue> value) {
  if (!value)
    return false;
  // As for dictionaries, the sharing test covers the entries too, so a list that contains this
  // value is copied rather than made its own descendant.
  CefRefPtr<CefListValue> stored = value->IsUnshared() ? value : value->Copy();
  value = nullptr;
  Reset(VTYPE_LIST);
  list_ = stored;
  return true;
}

// --- CefListValue -------------------------------------------------------------------

CefRefPtr<CefListValue> CefListValue::Create() { return new CefListValue(); }

bool CefListValue::IsEqual(CefRefPtr<CefListValue> that) const {
  if (!that)
    return false;
  if (that.get() == this)
    return true;
  // Settles different lengths at once and makes each index below valid in both lists. Order
  // matters: [1, 2] and [2, 1] are unequal.
  if (that->entries_.size() != entries_.size())
    return false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!SameTree(entries_[i], that->entries_[i]))
      return false;
  }
  return true;
}

bool CefListValue::IsUnshared() const {
  if (!HasOneRef())
    return false;
  for (const auto& entry : entries_) {
    // Entries are used unchecked because none is a null pointer: Put refuses those, and SetSize
    // fills gaps with null values.
    if (!entry->IsUnshared())
      return false;
  }
  return true;
}

CefRefPtr<CefListValue> CefListValue::Copy() const {
  CefRefPtr<CefListValue> copy = Create();
  copy->entries_.reserve(entries_.size());
  for (const auto& entry : entries_)
    copy->entries_.push_back(entry->Copy());
  return copy;
}

bool CefListValue::SetSize(size_t size) {
  // Shrinking drops entries from the end; handles to them that callers still hold stay usable.
  if (size < entries_.size()) {
    entries_.resize(size);
  } else {
    while (entries_.size() < size) {
      // A new object for each gap. One shared null value would let a change to one entry appear in
      // the others and would make the list count as shared.
      CefRefPtr<CefValue> null_value = CefValue::Create();
      null_value->SetNull();
      entries_.push_back(null_value);
    }
  }
  return true;
}

bool CefListValue::Clear() {
  entries_.clear();
  return true;
}

bool CefListValue::Remove(size_t index) {
  if (index >= entries_.size())
    return false;
  // Later entries move down by one: removing index 1 from [a, b, c] leaves c at index 1.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

CefValueType CefListValue::GetType(size_t index) const {
  // VTYPE_INVALID stands for an index past the end, VTYPE_NULL for an entry that is there but
  // null.
  return index < entries_.size() ? entries_[index]->GetType() : VTYPE_INVALID;
}

CefRefPtr<CefValue> CefListValue::GetValue(size_t index) const {
  // The entry itself, so setting the returned value changes the list without a call to Put.
  return index < entries_.size() ? entries_[index] : nullptr;
}

// As in the scalar getters below, an index past the end gives the type's zero value, so GetType is
// needed to tell it from a stored false or 0.
bool CefListValue::GetBool(size_t index) const {
  return index < entries_.size() && entries_[index]->GetBool();
}
int CefListValue::GetInt(size_t index) const {
  return index < entries_.size() ? entries_[index]->GetInt() : 0;
}
double CefListValue::GetDouble(size_t index) const {
  return index < entries_.size() ? entries_[index]->GetDouble() : 0;
}
CefString CefListValue::GetString(size_t index) const {
  return index < entries_.size() ? entries_[index]->GetString() : CefString();
}
// Hands out the binary held by the entry; null covers both a missing index and an entry of another
// type.
CefRefPtr<CefBinaryValue> CefListValue::GetBinary(size_t index) const {
  return index < entries_.size() ? entries_[index]->GetBinary() : nullptr;
}
CefRefPtr<CefDictionaryValue> CefListValue::GetDictionary(size_t index) const {
  return index < entries_.size() ? entries_[index]->GetDictionary() : nullptr;
}
CefRefPtr<CefListValue> CefListValue::GetList(size_t index) const {
  return index < entries_.size() ? entries_[index]->GetList() : nullptr;
}

bool CefListValue::Put(size_t index, CefRefPtr<CefValue> value) {
  // Checked before growing, so a refused value leaves the size of the list as it was.
  if (!value)
    return false;
  // Writing past the end extends the list: index 4 in a list of 2 makes it 5 long, with nulls at 2
  // and 3 and the new value at 4.
  if (index >= entries_.size())
    SetSize(index + 1);
  entries_[index] = value;
  return true;
}

bool CefListValue::SetValue(size_t index, CefRefPtr<CefValue> value) {
  // A copy unless only the caller holds value: it may be an entry of this very list.
  return Put(index, CefValue::ForStore(std::move(value)));
}
bool CefListValue::SetNull(size_t index) {
  return Put(index, MakeValue([&](CefValue& v) { return v.SetNull(); }));
}
bool CefListValue::SetBool(size_t index, bool value) {
  return Put(index, MakeValue([&](CefValue& v) { return v.SetBool(value); }));
}
bool CefListValue::SetInt(size_t index, int value) {
  return Put(index, MakeValue([&](CefValue& v) { return v.SetInt(value); }));
}
bool CefListValue::SetDouble(size_t index, double value) {
  return Put(index, MakeValue([&](CefValue& v) { return v.SetDouble(value); }));
}
bool CefListValue::SetString(size_t index, const CefString& value) {
  return Put(index, MakeValue([&](CefValue& v) { return v.SetString(value); }));
}
// Handing value on by copy adds a second reference, so CefValue::SetBinary sees it as shared and
// stores a copy. Null is refused and leaves the list unchanged.
bool CefListValue::SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) {
  return Put(index, MakeValue([&](CefValue& v) { return v.SetBinary(value); }));
}
// Stores a copy for the same reason, so edits to the caller's dictionary made afterwards do not
// show in the list.
bool CefListValue::SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) {
  return Put(index, MakeValue([&](CefValue& v) { return v.SetDictionary(value); }));
}
// Passing the list itself is possible: its copy is complete before Put changes anything.
bool CefListValue::SetList(size_t index, CefRefPtr<CefListValue> value) {
  return Put(index, MakeValue([&](CefValue& v) { return v.SetList(value); }));
}

// --- CefDictionaryValue -------------------------------------------------------------

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new CefDictionaryValue(); }

bool CefDictionaryValue::IsEqual(CefRefPtr<CefDictionaryValue> that) const {
  if (!that)
    return false;
  if (that.get() == this)
    return true;
  if (that->entries_.size() != entries_.size())
    return false;
  // The walk in step needs both containers to yield equal keys in the same order, regardless of
  // how they were filled. Equal sizes make an end test for b unnecessary.
  auto a = entries_.begin();
  auto b = that->entries_.begin();
  for (; a != entries_.end(); ++a, ++b) {
    if (a->first != b->first || !SameTree(a->second, b->second))
      return false;
  }
  return true;
}

bool CefDictionaryValue::IsUnshared() const {
  // The cheap test on the dictionary itself comes first; the entries are searched only when it has
  // a single holder.
  if (!HasOneRef())
    return false;
  for (const auto& entry : entries_) {
    if (!entry.second->IsUnshared())
      return false;
  }
  return true;
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Copy() const {
  CefRefPtr<CefDictionaryValue> copy = Create();
  // Each value is duplicated together with what it contains, so the two dictionaries can be
  // changed independently.
  for (const auto& entry : entries_)
    copy->entries_.emplace(entry.first, entry.second->Copy());
  return copy;
}

bool CefDictionaryValue::Clear() {
  entries_.clear();
  return true;
}

bool CefDictionaryValue::HasKey(const CefString& key) const {
  // Keys are stored and looked up in the form ToString gives, and any new access must convert the
  // same way to find them.
  return entries_.count(key.ToString()) != 0;
}

bool CefDictionaryValue::GetKeys(KeyList& keys) const {
  // Appends, so keys already in the caller's vector remain.
  for (const auto& entry : entries_)
    keys.emplace_back(entry.first);
  return true;
}

bool CefDictionaryValue::Remove(const CefString& key) {
  // False tells that there was no such key; nothing changes then.
  return entries_.erase(key.ToString()) != 0;
}

CefValueType CefDictionaryValue::GetType(const CefString& key) const {
  auto it = entries_.find(key.ToString());
  // A key stored with null gives VTYPE_NULL, an absent one VTYPE_INVALID. HasKey is true for the
  // first.
  return it != entries_.end() ? it->second->GetType() : VTYPE_INVALID;
}

CefRefPtr<CefValue> CefDictionaryValue::GetValue(const CefString& key) const {
  auto it = entries_.find(key.ToString());
  // Looks up with find, since operator[] would insert a null pointer for an absent key. The result
  // is the stored entry, not a copy.
  return it != entries_.end() ? it->second : nullptr;
}

// The typed getters go through GetValue, so an absent key reads as false, 0, an empty string or a
// null pointer.
bool CefDictionaryValue::GetBool(const CefString& key) const {
  CefRefPtr<CefValue> v = GetValue(key);
  return v && v->GetBool();
}
int CefDictionaryValue::GetInt(const CefString& key) const {
  CefRefPtr<CefValue> v = GetValue(key);
  return v ? v->GetInt() : 0;
}
double CefDictionaryValue::GetDouble(const CefString& key) const {
  CefRefPtr<CefValue> v = GetValue(key);
  return v ? v->GetDouble() : 0;
}
CefString CefDictionaryValue::GetString(const CefString& key) const {
  CefRefPtr<CefValue> v = GetValue(key);
  return v ? v->GetString() : CefString();
}
CefRefPtr<CefBinaryValue> CefDictionaryValue::GetBinary(const CefString& key) const {
  CefRefPtr<CefValue> v = GetValue(key);
  return v ? v->GetBinary() : nullptr;
}
CefRefPtr<CefDictionaryValue> CefDictionaryValue::GetDictionary(const CefString& key) const {
  CefRefPtr<CefValue> v = GetValue(key);
  return v ? v->GetDictionary() : nullptr;
}
CefRefPtr<CefListValue> CefDictionaryValue::GetList(const CefString& key) const {
  CefRefPtr<CefValue> v = GetValue(key);
  return v ? v->GetList() : nullptr;
}

bool CefDictionaryValue::Put(const CefString& key, CefRefPtr<CefValue> value) {
  // Must precede operator[], which would otherwise leave a null entry that IsUnshared and Copy
  // dereference.
  if (!value)
    return false;
  // Replaces the value of an existing key; a handle to the old value held elsewhere keeps that
  // value alive, detached from the dictionary.
  entries_[key.ToString()] = value;
  return true;
}

bool CefDictionaryValue::SetValue(const CefString& key, CefRefPtr<CefValue> value) {
  // The move matters: without it this parameter would be a second holder, and ForStore would copy
  // even a value given up by the caller.
  return Put(key, CefValue::ForStore(std::move(value)));
}
bool CefDictionaryValue::SetNull(const CefString& key) {
  return Put(key, MakeValue([&](CefValue& v) { return v.SetNull(); }));
}
bool CefDictionaryValue::SetBool(const CefString& key, bool value) {
  return Put(key, MakeValue([&](CefValue& v) { return v.SetBool(value); }));
}
bool CefDictionaryValue::SetInt(const CefString& key, int value) {
  return Put(key, MakeValue([&](CefValue& v) { return v.SetInt(value); }));
}
bool CefDictionaryValue::SetDouble(const CefString& key, double value) {
  return Put(key, MakeValue([&](CefValue& v) { return v.SetDouble(value); }));
}
bool CefDictionaryValue::SetString(const CefString& key, const CefString& value) {
  return Put(key, MakeValue([&](CefValue& v) { return v.SetString(value); }));
}
// As in the list, the extra reference in this call makes the stored binary a copy, and null
// returns false with any old entry kept.
bool CefDictionaryValue::SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) {
  return Put(key, MakeValue([&](CefValue& v) { return v.SetBinary(value); }));
}
// A dictionary may be stored under a key of its own: the entry is a copy taken before the
// insertion, so no cycle arises.
bool CefDictionaryValue::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) {
  return Put(key, MakeValue([&](CefValue& v) { return v.SetDictionary(value); }));
}
bool CefDictionaryValue::SetList(const CefString& key, CefRefPtr<CefListValue> value) {
  return Put(key, MakeValue([&](CefValue& v) { return v.SetList(value); }));
}
