// visa_object.h - a VISA object (resource manager, session, find list) that
// the driver opened and owns: closed when the owner goes, unless release()
// handed it on first.
#pragma once

#include "visa.h"
#include "visa_binding.h"

namespace morvek {

class VisaObject {
 public:
  VisaObject() = default;
  ~VisaObject() { close(); }
  VisaObject(VisaObject &&other) noexcept : object_(other.release()) {}
  VisaObject &operator=(VisaObject &&other) noexcept {
    if (this != &other) {
      close();
      object_ = other.release();
    }
    return *this;
  }
  VisaObject(const VisaObject &) = delete;
  VisaObject &operator=(const VisaObject &) = delete;

  ViObject get() const { return object_; }
  // Where an open writes the new handle; an object still held is closed first.
  ViObject *out() {
    close();
    return &object_;
  }
  // The status of an open into out(): after a failed one nothing is owned,
  // whatever the library left in the handle.
  ViStatus opened(ViStatus status) {
    if (status < VI_SUCCESS) object_ = VI_NULL;
    return status;
  }
  // Hands the object on: the owner no longer closes it.
  ViObject release() {
    const ViObject object = object_;
    object_ = VI_NULL;
    return object;
  }
  // Closes the object now; VISA's status (VI_SUCCESS when nothing is held).
  ViStatus close() {
    if (object_ == VI_NULL) return VI_SUCCESS;
    return visa().viClose(release());
  }

 private:
  ViObject object_ = VI_NULL;
};

}  // namespace morvek
