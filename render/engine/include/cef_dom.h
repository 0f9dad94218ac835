// Engine layer: DOM nodes, as far as the focus notification needs them.
#ifndef TARVIK_RENDER_ENGINE_DOM_H_
#define TARVIK_RENDER_ENGINE_DOM_H_

#include "cef_base.h"

class CefDOMNode : public virtual CefBaseRefCounted {
 public:
  // Whether the node takes text input (an editable field or content-editable element).
  virtual bool IsEditable() = 0;
};

#endif  // TARVIK_RENDER_ENGINE_DOM_H_
