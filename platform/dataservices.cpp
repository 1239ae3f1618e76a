// HOSTSERVICES: dictionary services, format names and data services in one
// object, plus the data objects over files and memory.
#include <sys/stat.h>

#include <cstring>
#include <new>

#include "host_impl.h"

namespace tavplatform {
namespace {

// A data object of our host: its content is a file, bytes or spans of both.
class DataObject : public HostObject<DataObject, IZELDATAOBJECT> {
 public:
  DataObject(Host& host, std::string path) : HostObject(host), path_(std::move(path)) {}
  DataObject(Host& host, std::shared_ptr<std::vector<uint8_t>> bytes, const std::string* name)
      : HostObject(host), bytes_(std::move(bytes)), named_(name != nullptr) {
    if (name != nullptr) name_ = *name;
  }
  DataObject(Host& host, std::shared_ptr<const Spans> spans, const std::string* name)
      : HostObject(host), spans_(std::move(spans)), named_(name != nullptr) {
    if (name != nullptr) name_ = *name;
  }
  static bool answers(const ZELID& iid) { return iid == IID_IZELDATAOBJECT; }

  // Spans come before bytes, and the path is used when neither is held. The path and name are
  // pointers into this object, so they are good only while it lives; spans and bytes are shared
  // and may outlive it.
  DataContent content() const {
    DataContent c;
    if (spans_) {
      c.spans = spans_;
    } else if (bytes_) {
      c.bytes = bytes_;
    } else {
      c.path = &path_;
    }
    // Goes by the flag rather than by the text, so an empty name still counts as a name. An object
    // made from a path has none.
    if (named_) c.name = &name_;
    return c;
  }

 private:
  std::string path_;
  std::shared_ptr<std::vector<uint8_t>> bytes_;
  std::shared_ptr<const Spans> spans_;
  std::string name_;
  bool named_ = false;
};

class ServicesObject final : public IZELDICTSERVICES,
                             public IZELFORMATNAMES,
                             public IZELDATASERVICES {
 public:
  // The host is told of the object here and of its end in the destructor, so the two calls must
  // stay paired.
  explicit ServicesObject(Host& host) : host_(host), impl_(host.impl()) { host_.objectCreated(); }
  virtual ~ServicesObject() { host_.objectDestroyed(); }
  ServicesObject(const ServicesObject&) = delete;
  ServicesObject& operator=(const ServicesObject&) = delete;

  // Each of the three interfaces leads to the others.
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    // A null out is refused first; after that it is cleared, so a failed query leaves the caller a
    // null pointer rather than a stale one.
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    if (iid == nullptr) return kResultFailed;
    void* answer = face(*iid);
    if (answer == nullptr) return kResultNoInterface;
    ++refs_;
    *out = answer;
    return kResultOk;
  }
  uint32_t ADDREF() override { return ++refs_; }
  uint32_t RELEASE() override {
    // The count is kept in a local because the members are gone once the object has deleted
    // itself.
    const uint32_t count = --refs_;
    if (count == 0) delete this;
    return count;
  }

  // The pointer for an interface, without adding a reference; QUERYINTERFACE counts one itself.
  // The casts matter because the three bases lie at different addresses, and a void pointer must
  // hold the one the caller will cast it back to.
  void* face(const ZELID& iid) {
    // The base interface is answered with the same pointer whichever face is asked, so callers can
    // compare identities by it.
    if (iid == IID_IZELDICTSERVICES || iid == IID_IZELUNKNOWN) {
      return static_cast<IZELDICTSERVICES*>(this);
    }
    if (iid == IID_IZELFORMATNAMES) return static_cast<IZELFORMATNAMES*>(this);
    if (iid == IID_IZELDATASERVICES) return static_cast<IZELDATASERVICES*>(this);
    return nullptr;
  }

  // IZELDICTSERVICES
  ZELRESULT NEWDICT(IZELDICT** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    Ref<IZELDICT> dict;
    const ZELRESULT result = host_.newDict(dict);
    if (result == kResultOk) *out = dict.detach();
    return result;
  }

  // IZELFORMATNAMES
  ZELRESULT GETFORMATNUMBER(const char* name, ZELFORMATREQUEST* request) override {
    // The fault switch is consulted before the arguments, so even a call with null arguments
    // counts as one that may be made to fail.
    if (impl_.faults.shouldFail(Call::DataServices)) return kResultInjectedFault;
    if (name == nullptr || request == nullptr) return kResultFailed;
    // A format's number is its position in this list plus kFirstFormatNumber: the third name gets
    // kFirstFormatNumber + 2. Removing or reordering names would change numbers already given out.
    // The list belongs to the host, so its services objects share it.
    std::vector<std::string>& names = impl_.formatNames;
    size_t index = 0;
    while (index < names.size() && names[index] != name) ++index;
    if (index == names.size()) {
      // Numbers travel in 16 bits, so a name that would not fit is refused before it is added;
      // names already known are still found.
      if (kFirstFormatNumber + index > 0xFFFF) return kResultFailed;
      names.emplace_back(name);
    }
    request->formatNumber = static_cast<uint16_t>(kFirstFormatNumber + index);
    return kResultOk;
  }

  // IZELDATASERVICES
  ZELRESULT NEWFILEDATAOBJECT(const char* path, IZELDATAOBJECT** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    // Checked because a std::string is built from the path below, which a null pointer would
    // break.
    if (path == nullptr) return kResultFailed;
    *out = makeFileDataObject(host_, path);
    return *out != nullptr ? kResultOk : kResultOutOfMemory;
  }

  ZELRESULT NEWMEMORYDATAOBJECT(const void* bytes, uint32_t size, IZELDATAOBJECT** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    Ref<IZELDATAOBJECT> object;
    const ZELRESULT result = host_.newMemoryDataObject(bytes, size, object);
    if (result == kResultOk) *out = object.detach();
    return result;
  }

  ZELRESULT NEWFILESTREAM(const char* path, IZELSTREAM** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    if (path == nullptr) return kResultFailed;
    *out = makeFileStream(host_, path);
    return *out != nullptr ? kResultOk : kResultOutOfMemory;
  }

  ZELRESULT NEWMEMORYSTREAM(IZELSTREAM** out) override {
    if (out == nullptr) return kResultFailed;
    *out = makeMemoryStream(host_, nullptr);
    return *out != nullptr ? kResultOk : kResultOutOfMemory;
  }

  ZELRESULT GETFORMATNAME(uint16_t number, char* name, uint32_t size) override {
    if (name == nullptr || size == 0) return kResultFailed;
    const std::vector<std::string>& names = impl_.formatNames;
    // The lower bound is tested first, because the subtraction is an index only from
    // kFirstFormatNumber upwards.
    if (number < kFirstFormatNumber || number - kFirstFormatNumber >= names.size()) {
      return kResultFailed;
    }
    const std::string& text = names[number - kFirstFormatNumber];
    // A name too long for the buffer is cut to leave room for the terminator, and the call still
    // succeeds: with a size of 4, "sound" becomes "sou".
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(name, text.data(), n);
    name[n] = 0;
    return kResultOk;
  }

  // The size of the content itself, found without opening a stream. Sizes beyond 32 bits fail
  // instead of being cut short, and a failure leaves the caller's value untouched.
  ZELRESULT GETDATASIZE(IZELDATAOBJECT* object, uint32_t* size) override {
    if (size == nullptr) return kResultFailed;
    DataContent content;
    if (!dataContentOf(object, &content)) return kResultFailed;
    if (content.spans) {
      const uint64_t n = spansSize(*content.spans);
      if (n > UINT32_MAX) return kResultFailed;
      *size = static_cast<uint32_t>(n);
      return kResultOk;
    }
    if (content.bytes) {
      const size_t n = content.bytes->size();
      if (n > UINT32_MAX) return kResultFailed;
      *size = static_cast<uint32_t>(n);
      return kResultOk;
    }
    // A file is measured at the time of the call, so the answer follows later changes to it.
    struct stat info;
    if (::stat(content.path->c_str(), &info) != 0 || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > UINT32_MAX) {
      return kResultFailed;
    }
    *size = static_cast<uint32_t>(info.st_size);
    return kResultOk;
  }

  // The format number must have come from GETFORMATNUMBER on this host. The sound name is the one
  // format treated specially; any other registered name gets the object's content as it stands,
  // with no conversion.
  ZELRESULT GETDATASTREAM(IZELDATAOBJECT* object, ZELFORMATREQUEST* request,
                          IZELSTREAM** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    if (impl_.faults.shouldFail(Call::DataServices)) return kResultInjectedFault;
    if (request == nullptr) return kResultFailed;
    const uint32_t number = request->formatNumber;
    if (number < kFirstFormatNumber || number - kFirstFormatNumber >= impl_.formatNames.size()) {
      return kResultFailed;
    }
    DataContent content;
    if (!dataContentOf(object, &content)) return kResultFailed;
    if (impl_.formatNames[number - kFirstFormatNumber] == kFormatSoundName) {
      // The name the sound is known by; an object without one has no such form.
      if (content.name == nullptr) return kResultNoInterface;
      *out = makeMemoryStream(host_, std::make_shared<std::vector<uint8_t>>(content.name->begin(),
                                                                            content.name->end()));
      return *out != nullptr ? kResultOk : kResultOutOfMemory;
    }
    *out = content.spans   ? makeSpansStream(host_, content.spans)
           : content.bytes ? makeMemoryStream(host_, content.bytes)
                           : makeFileStream(host_, *content.path);
    return *out != nullptr ? kResultOk : kResultOutOfMemory;
  }

  ZELRESULT GETMEDIUMSTREAM(ZELSTORAGEMEDIUM* medium, IZELSTREAM** out) override {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    if (impl_.faults.shouldFail(Call::DataServices)) return kResultInjectedFault;
    if (medium == nullptr) return kResultFailed;
    if (medium->kind == kMediumFile) {
      if (medium->fileName == nullptr) return kResultFailed;
      *out = makeFileStream(host_, medium->fileName);
      return *out != nullptr ? kResultOk : kResultOutOfMemory;
    }
    if (medium->kind == kMediumStream) {
      if (medium->stream == nullptr) return kResultFailed;
      // The caller gets the medium's own stream, not a copy, so a read by either moves the
      // position for both. The added reference is the caller's to release; the medium keeps its
      // own.
      medium->stream->ADDREF();
      *out = medium->stream;
      return kResultOk;
    }
    // Files and streams are the two kinds served; any other kind is refused.
    return kResultFailed;
  }

 private:
  Host& host_;
  HostImpl& impl_;
  // Starts at 1 for the creator, a reference newHostServices passes on to its caller.
  uint32_t refs_ = 1;
};

}  // namespace

IZELDATAOBJECT* makeFileDataObject(Host& host, const std::string& path) {
  // The nothrow form returns null when there is no memory for the object, which the callers above
  // turn into kResultOutOfMemory.
  return new (std::nothrow) DataObject(host, path);
}

IZELDATAOBJECT* makeSpansDataObject(Host& host, std::shared_ptr<const Spans> spans,
                                    const std::string* name) {
  return new (std::nothrow) DataObject(host, std::move(spans), name);
}

IZELDATAOBJECT* makeMemoryDataObject(Host& host, std::shared_ptr<std::vector<uint8_t>> bytes,
                                     const std::string* name) {
  return new (std::nothrow) DataObject(host, std::move(bytes), name);
}

bool dataContentOf(IZELDATAOBJECT* object, DataContent* content) {
  if (object == nullptr) return false;
  // An interface pointer can lead to someone else's implementation, whose content cannot be
  // reached this way; the cast tells the two apart. On false the caller's content is left as it
  // was.
  const auto* data = dynamic_cast<const DataObject*>(object);
  if (data == nullptr) return false;
  *content = data->content();
  return true;
}

ZELRESULT newHostServices(Host& host, const ZELID& iid, void** out) {
  *out = nullptr;
  auto* services = new (std::nothrow) ServicesObject(host);
  if (services == nullptr) return kResultOutOfMemory;
  // face adds no reference, so the one from construction becomes the caller's. For an unknown
  // interface that same reference is released, which deletes the object.
  void* answer = services->face(iid);
  if (answer == nullptr) {
    services->RELEASE();
    return kResultNoInterface;
  }
  *out = answer;
  return kResultOk;
}

}  // namespace tavplatform
