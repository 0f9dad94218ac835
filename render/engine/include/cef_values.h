// Engine layer: value trees (CefValue, CefBinaryValue, CefListValue, CefDictionaryValue).
//
// A tree never shares nodes with another tree: every Set... call stores a deep copy of
// what it is given, so trees cannot become cyclic. A value that nobody else holds (a
// temporary, all the way down) is stored as it is instead, since no one can tell it from
// a copy; so a large tree built apart and handed over is not copied. Get... of a list, dictionary
// or binary entry returns the node stored in the tree itself (changes to it show in the tree).
// Setting an invalid value into a list or dictionary stores null.
#ifndef TARVIK_RENDER_ENGINE_VALUES_H_
#define TARVIK_RENDER_ENGINE_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cef_base.h"

enum cef_value_type_t {
  VTYPE_INVALID = 0,
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
  VTYPE_BINARY,
  VTYPE_DICTIONARY,
  VTYPE_LIST,
};
typedef cef_value_type_t CefValueType;

class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

class CefBinaryValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefBinaryValue> Create(const void* data, size_t data_size);

  bool IsValid() const { return true; }
  bool IsSame(CefRefPtr<CefBinaryValue> that) const { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefBinaryValue> that) const;
  CefRefPtr<CefBinaryValue> Copy() const;
  size_t GetSize() const { return bytes_.size(); }
  // Copies up to buffer_size bytes starting at data_offset; returns the number copied.
  size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) const;

 private:
  friend class CefValue;
  CefBinaryValue() = default;
  bool IsUnshared() const { return HasOneRef(); }
  std::vector<unsigned char> bytes_;
  IMPLEMENT_REFCOUNTING(CefBinaryValue);
};

class CefValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefValue> Create();  // type invalid

  bool IsValid() const { return true; }
  bool IsSame(CefRefPtr<CefValue> that) const { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefValue> that) const;
  CefRefPtr<CefValue> Copy() const;

  CefValueType GetType() const { return type_; }
  bool GetBool() const { return type_ == VTYPE_BOOL && bool_; }
  int GetInt() const { return type_ == VTYPE_INT ? int_ : 0; }
  double GetDouble() const;  // a double, or an int widened; else 0
  CefString GetString() const { return type_ == VTYPE_STRING ? string_ : CefString(); }
  CefRefPtr<CefBinaryValue> GetBinary() const;
  CefRefPtr<CefDictionaryValue> GetDictionary() const;
  CefRefPtr<CefListValue> GetList() const;

  bool SetNull();
  bool SetBool(bool value);
  bool SetInt(int value);
  bool SetDouble(double value);
  bool SetString(const CefString& value);
  bool SetBinary(CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(CefRefPtr<CefDictionaryValue> value);
  bool SetList(CefRefPtr<CefListValue> value);

 private:
  friend class CefListValue;
  friend class CefDictionaryValue;
  CefValue() = default;
  void Reset(CefValueType type);
  bool IsUnshared() const;  // only the caller holds it, nor any part of it
  // What a list or dictionary stores for value: itself when unshared, else a deep copy;
  // invalid becomes null.
  static CefRefPtr<CefValue> ForStore(CefRefPtr<CefValue> value);

  CefValueType type_ = VTYPE_INVALID;
  bool bool_ = false;
  int int_ = 0;
  double double_ = 0;
  CefString string_;
  CefRefPtr<CefBinaryValue> binary_;
  CefRefPtr<CefDictionaryValue> dictionary_;
  CefRefPtr<CefListValue> list_;
  IMPLEMENT_REFCOUNTING(CefValue);
};

class CefListValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create();

  bool IsValid() const { return true; }
  bool IsSame(CefRefPtr<CefListValue> that) const { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefListValue> that) const;
  CefRefPtr<CefListValue> Copy() const;

  // Growing fills with null entries.
  bool SetSize(size_t size);
  size_t GetSize() const { return entries_.size(); }
  bool Clear();
  bool Remove(size_t index);
  CefValueType GetType(size_t index) const;  // invalid for an index out of range

  CefRefPtr<CefValue> GetValue(size_t index) const;  // null pointer out of range
  bool GetBool(size_t index) const;
  int GetInt(size_t index) const;
  double GetDouble(size_t index) const;
  CefString GetString(size_t index) const;
  CefRefPtr<CefBinaryValue> GetBinary(size_t index) const;
  CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) const;
  CefRefPtr<CefListValue> GetList(size_t index) const;

  // Setting past the end grows the list with null entries.
  bool SetValue(size_t index, CefRefPtr<CefValue> value);
  bool SetNull(size_t index);
  bool SetBool(size_t index, bool value);
  bool SetInt(size_t index, int value);
  bool SetDouble(size_t index, double value);
  bool SetString(size_t index, const CefString& value);
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value);
  bool SetList(size_t index, CefRefPtr<CefListValue> value);

 private:
  friend class CefValue;
  CefListValue() = default;
  bool Put(size_t index, CefRefPtr<CefValue> value);
  bool IsUnshared() const;

  std::vector<CefRefPtr<CefValue>> entries_;
  IMPLEMENT_REFCOUNTING(CefListValue);
};

class CefDictionaryValue : public virtual CefBaseRefCounted {
 public:
  typedef std::vector<CefString> KeyList;

  static CefRefPtr<CefDictionaryValue> Create();

  bool IsValid() const { return true; }
  bool IsSame(CefRefPtr<CefDictionaryValue> that) const { return that.get() == this; }
  bool IsEqual(CefRefPtr<CefDictionaryValue> that) const;
  CefRefPtr<CefDictionaryValue> Copy() const;

  size_t GetSize() const { return entries_.size(); }
  bool Clear();
  bool HasKey(const CefString& key) const;
  // Keys in the dictionary's order: ascending by their UTF-8 bytes.
  bool GetKeys(KeyList& keys) const;
  bool Remove(const CefString& key);
  CefValueType GetType(const CefString& key) const;  // invalid for a missing key

  CefRefPtr<CefValue> GetValue(const CefString& key) const;
  bool GetBool(const CefString& key) const;
  int GetInt(const CefString& key) const;
  double GetDouble(const CefString& key) const;
  CefString GetString(const CefString& key) const;
  CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) const;
  CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) const;
  CefRefPtr<CefListValue> GetList(const CefString& key) const;

  bool SetValue(const CefString& key, CefRefPtr<CefValue> value);
  bool SetNull(const CefString& key);
  bool SetBool(const CefString& key, bool value);
  bool SetInt(const CefString& key, int value);
  bool SetDouble(const CefString& key, double value);
  bool SetString(const CefString& key, const CefString& value);
  bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value);
  bool SetList(const CefString& key, CefRefPtr<CefListValue> value);

 private:
  friend class CefValue;
  CefDictionaryValue() = default;
  bool Put(const CefString& key, CefRefPtr<CefValue> value);
  bool IsUnshared() const;

  std::map<std::string, CefRefPtr<CefValue>> entries_;  // keyed by UTF-8
  IMPLEMENT_REFCOUNTING(CefDictionaryValue);
};

#endif  // TARVIK_RENDER_ENGINE_VALUES_H_
