// COM automation through IDispatch: objects are created from their ProgID
// and reached by member name at each call. No wrappers are generated, so the
// wrapper cache is only a flag and a folder name here, and a failed member
// lookup (DISP_E_UNKNOWNNAME, DISP_E_MEMBERNOTFOUND) is the missing-member
// error.
// windows.h first: the other Windows headers build on it.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <cstdio>

#include "speech/platform/windows_parts.hpp"
#include "speech/platform/windows_text.hpp"

namespace velmora::speech::platform {
namespace {

// Formats the code as eight hex digits and then the system's text for the same bits. For example,
// hr 5 gives "0x00000005 " followed by that code's message.
std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string(code) + " " + detail::error_text(static_cast<DWORD>(hr));
}

// Builds "what: code text" and appends the server's description in parentheses only when EXCEPINFO
// carries one. It then throws by hr: the two lookup errors become missing_member_error, the four
// argument errors become argument_type_error, and any other code becomes com_error. It never
// returns.
[[noreturn]] void fail(HRESULT hr, const std::string& what, const EXCEPINFO* info = nullptr) {
  std::string text = what + ": " + hresult_text(hr);
  if (info && info->bstrDescription)
    text += " (" +
            detail::utf8(
                std::wstring_view(info->bstrDescription, SysStringLen(info->bstrDescription))) +
            ")";
  switch (hr) {
    case DISP_E_UNKNOWNNAME:
    case DISP_E_MEMBERNOTFOUND:
      throw missing_member_error(text);
    case DISP_E_TYPEMISMATCH:
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
    case DISP_E_BADVARTYPE:
      throw argument_type_error(text);
    default:
      throw com_error(text);
  }
}

// A VARIANT that clears itself.
struct variant {
  // VariantInit leaves it VT_EMPTY, so clearing it is harmless when nothing was stored.
  // VariantClear frees a held BSTR or releases a held interface. Copying is deleted so that
  // neither is freed twice.
  VARIANT v;
  variant() { VariantInit(&v); }
  ~variant() { VariantClear(&v); }
  variant(const variant&) = delete;
  variant& operator=(const variant&) = delete;
};

// Owns one reference on an IDispatch and resolves the member name to a DISPID on every call, with
// no caching.
class win_com_object : public com_object {
 public:
  // Adopts a reference the caller already holds. The destructor releases it unconditionally, so d
  // must not be null.
  explicit win_com_object(IDispatch* d) : dispatch_(d) {}  // takes the reference
  ~win_com_object() override { dispatch_->Release(); }
  win_com_object(const win_com_object&) = delete;
  win_com_object& operator=(const win_com_object&) = delete;
  // Returns the raw pointer without AddRef. Anyone keeping it must add their own reference, as
  // to_variant does.
  IDispatch* dispatch() const { return dispatch_; }

  // Both flags are passed so that a name which is a property rather than a method is also read.
  com_value call(std::string_view method, const std::vector<com_value>& args) override {
    return invoke(method, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
  }
  com_value get(std::string_view property) override {
    return invoke(property, DISPATCH_PROPERTYGET, {});
  }
  // An object value is assigned by reference (PUTREF), and any other value by value (PUT).
  void set(std::string_view property, const com_value& value) override {
    const bool object = std::holds_alternative<std::shared_ptr<com_object>>(value);
    invoke(property, object ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, {value});
  }

 private:
  // Widens each byte of the name into one wchar_t. An unknown name goes through fail and becomes
  // missing_member_error.
  DISPID id_of(std::string_view name) {
    std::wstring w(name.begin(), name.end());
    LPOLESTR names[] = {w.data()};
    DISPID id = 0;
    const HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) fail(hr, "no member " + std::string(name));
    return id;
  }

  // out must be freshly initialised. Any BSTR or interface reference stored here is owned by out
  // and freed when its variant is cleared. A value holding none of the five handled alternatives
  // leaves out VT_EMPTY.
  static void to_variant(const com_value& value, VARIANT& out) {
    if (auto* b = std::get_if<bool>(&value)) {
      out.vt = VT_BOOL;
      out.boolVal = *b ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (auto* n = std::get_if<std::int32_t>(&value)) {
      out.vt = VT_I4;
      out.lVal = *n;
    } else if (auto* d = std::get_if<double>(&value)) {
      out.vt = VT_R8;
      out.dblVal = *d;
    } else if (auto* s = std::get_if<std::u16string>(&value)) {
      out.vt = VT_BSTR;
      // The length is passed explicitly so embedded nulls are kept. A null result means the
      // allocation failed.
      out.bstrVal = SysAllocStringLen(detail::wide(*s), static_cast<UINT>(s->size()));
      if (!out.bstrVal) throw std::bad_alloc();
    } else if (auto* o = std::get_if<std::shared_ptr<com_object>>(&value)) {
      // Only objects made by this client can be passed back in. Any other com_object
      // implementation is rejected.
      auto* w = dynamic_cast<win_com_object*>(o->get());
      if (!w) throw argument_type_error("not an automation object");
      out.vt = VT_DISPATCH;
      out.pdispVal = w->dispatch();
      // Takes its own reference because clearing the VARIANT after Invoke releases one.
      out.pdispVal->AddRef();
    }
  }

  // Takes v by non-const reference because conversions are done in place. VT_EMPTY and VT_NULL
  // both map to an empty com_value.
  static com_value from_variant(VARIANT& v) {
    switch (v.vt) {
      case VT_EMPTY:
      case VT_NULL:
        return {};
      case VT_BOOL:
        return v.boolVal != VARIANT_FALSE;
      case VT_R4:
      case VT_R8:
        // Widens VT_R4 in place so both floating types are read through dblVal.
        VariantChangeType(&v, &v, 0, VT_R8);
        return v.dblVal;
      case VT_BSTR:
        return std::u16string(reinterpret_cast<const char16_t*>(v.bstrVal),
                              SysStringLen(v.bstrVal));
      case VT_DISPATCH:
        if (!v.pdispVal) return {};
        // The result variant releases its own reference when cleared, so the new wrapper needs
        // this added one to adopt.
        v.pdispVal->AddRef();
        return std::shared_ptr<com_object>(std::make_shared<win_com_object>(v.pdispVal));
      default:
        // Other types are coerced to VT_I4; for example, VT_I2 holding 7 becomes int32 7. A type
        // that cannot convert throws with its numeric vt.
        if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4)))
          return static_cast<std::int32_t>(v.lVal);
        throw argument_type_error("unsupported automation value type " + std::to_string(v.vt));
    }
  }

  // Resolves the DISPID, converts the arguments, calls Invoke, and converts the result. Each
  // temporary is cleared on every path, including throws.
  com_value invoke(std::string_view name, WORD flags, const std::vector<com_value>& args) {
    const DISPID id = id_of(name);
    // IDispatch takes its arguments last first.
    std::vector<variant> vars(args.size());
    // Reverses the order: args {a, b, c} are stored as vars {c, b, a}.
    for (std::size_t i = 0; i < args.size(); ++i) to_variant(args[i], vars[args.size() - 1 - i].v);
    // raw holds bitwise copies only. vars still owns the BSTRs and references and clears them
    // afterwards, so raw must never be cleared.
    std::vector<VARIANT> raw;
    for (auto& v : vars) raw.push_back(v.v);
    DISPPARAMS params{raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
    DISPID put = DISPID_PROPERTYPUT;
    // IDispatch requires the assigned value of a property put to be named DISPID_PROPERTYPUT.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    variant result;
    EXCEPINFO info{};
    UINT bad_arg = 0;
    const HRESULT hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                         &result.v, &info, &bad_arg);
    if (FAILED(hr)) {
      const std::string what = "calling " + std::string(name);
      // Frees the three EXCEPINFO strings while fail's exception unwinds, after fail has already
      // copied the description into its message.
      struct clear {
        EXCEPINFO& i;
        ~clear() {
          SysFreeString(i.bstrSource);
          SysFreeString(i.bstrDescription);
          SysFreeString(i.bstrHelpFile);
        }
      } cleanup{info};
      fail(hr, what, &info);
    }
    return from_variant(result.v);
  }

  IDispatch* dispatch_;
};

class win_com_client : public com_client {
 public:
  // Joins a single-threaded apartment on the constructing thread. No CoUninitialize is ever
  // called.
  win_com_client() {
    // Single-threaded apartment: every object is made and called on the
    // main (GUI) thread. The apartment stays until the process ends.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // RPC_E_CHANGED_MODE means this thread already initialised COM under another model. COM is
    // still usable then, so it counts as initialised.
    initialised_ = SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
  }

  // ProgID to CLSID to IDispatch. An unknown ProgID throws com_error with "Invalid class string".
  // A creation failure goes through fail.
  std::shared_ptr<com_object> create(std::string_view progid) override {
    if (!initialised_) throw com_error("COM could not be initialised");
    const std::wstring id(progid.begin(), progid.end());
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(id.c_str(), &clsid);
    if (FAILED(hr))
      throw com_error("Invalid class string " + std::string(progid) + ": " + hresult_text(hr));
    IDispatch* dispatch = nullptr;
    // CLSCTX_SERVER accepts an in-process, local or remote server.
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr)) fail(hr, "creating " + std::string(progid));
    return std::make_shared<win_com_object>(dispatch);
  }
  // The flag is only stored and returned here; nothing in this client reads it.
  bool cache_read_only() const override { return read_only_; }
  void set_cache_read_only(bool r) override { read_only_ = r; }
  // Gives %LOCALAPPDATA%\Temp\gen_py. The first call returns the needed size including the
  // terminator, and the second returns the length without it, so the resize drops the terminator.
  // For example, a 4-character value gives n = 5, then 4.
  std::filesystem::path generation_folder() override {
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (n == 0) throw argument_type_error("LOCALAPPDATA is not set");
    std::wstring local(n, L'\0');
    local.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", local.data(), n));
    return std::filesystem::path(local) / "Temp" / "gen_py";
  }
  void discard_loaded_wrappers() override {}  // none are ever loaded

 private:
  bool initialised_ = false;
  bool read_only_ = false;
};

}  // namespace

// Each call builds a new client, which initialises COM on the calling thread.
std::shared_ptr<com_client> make_windows_com_client() { return std::make_shared<win_com_client>(); }

}  // namespace velmora::speech::platform
