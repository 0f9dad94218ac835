// The engine: the one Duktape heap, the slots that keep values reachable and the table of
// native functions (see v8_engine.h).
#include <cstdio>
#include <cstdlib>

#include "v8_engine.h"

namespace cefimpl {
namespace {

Engine* g_engine = nullptr;
uint64_t g_generation = 0;

void FatalHandler(void*, const char* message) {
  std::fprintf(stderr, "script engine: fatal error: %s\n", message ? message : "");
  std::abort();
}

}  // namespace

Engine::Engine() {
  generation_ = ++g_generation;
  main_ = duk_create_heap(nullptr, nullptr, nullptr, nullptr, FatalHandler);
  if (!main_)
    FatalHandler(nullptr, "cannot create the heap");
  duk_push_heap_stash(main_);
  duk_push_array(main_);
  refs_ = duk_get_heapptr(main_, -1);
  duk_put_prop_string(main_, -2, "refs");
  duk_get_global_string(main_, "Object");
  duk_get_prop_string(main_, -1, "prototype");
  duk_get_prop_string(main_, -1, "toString");
  object_to_string_ = duk_get_heapptr(main_, -1);
  duk_put_prop_string(main_, -4, "toString");  // kept reachable in the stash
  duk_pop_3(main_);
}

Engine::~Engine() = default;

Engine* Engine::Get() {
  if (!g_engine)
    g_engine = new Engine();
  return g_engine;
}

Engine* Engine::Current() { return g_engine; }

uint64_t Engine::CurrentGeneration() {
  return g_engine && !g_engine->shutting_down_ ? g_engine->generation_ : 0;
}

void Engine::Shutdown() {
  Engine* engine = g_engine;
  if (!engine)
    return;
  engine->entered_.clear();
  engine->shutting_down_ = true;    // values and contexts stop touching the heap
  duk_destroy_heap(engine->main_);  // runs the finalizers, which only move handlers aside
  g_engine = nullptr;
  // Handlers may hold values; with the engine gone, releasing them touches nothing.
  std::unordered_map<void*, Function> functions;
  functions.swap(engine->functions_);
  functions.clear();
  engine->ReleaseDropped();
  delete engine;
}

duk_context* Engine::WorkContext() const {
  if (!entered_.empty() && entered_.back()->thread())
    return entered_.back()->thread();
  return main_;
}

uint32_t Engine::Stash(duk_context* ctx, duk_idx_t idx) {
  uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = next_slot_++;
  }
  idx = duk_normalize_index(ctx, idx);
  duk_push_heapptr(ctx, refs_);
  duk_dup(ctx, idx);
  duk_put_prop_index(ctx, -2, slot);
  duk_pop(ctx);
  return slot;
}

void Engine::Unstash(uint32_t slot) {
  if (shutting_down_)
    return;
  duk_context* ctx = WorkContext();
  duk_push_heapptr(ctx, refs_);
  duk_push_undefined(ctx);
  duk_put_prop_index(ctx, -2, slot);
  duk_pop(ctx);
  free_slots_.push_back(slot);
}

void Engine::AddFunction(void* function, CefRefPtr<CefV8Handler> handler, const CefString& name) {
  functions_[function] = Function{handler, name};
}

bool Engine::FindFunction(void* function, CefRefPtr<CefV8Handler>& handler, CefString& name) const {
  auto it = functions_.find(function);
  if (it == functions_.end())
    return false;
  handler = it->second.handler;
  name = it->second.name;
  return true;
}

void Engine::DropFunction(void* function) {
  auto it = functions_.find(function);
  if (it == functions_.end())
    return;
  dropped_.push_back(it->second.handler);
  functions_.erase(it);
}

void Engine::CollectGarbage() {
  if (shutting_down_)
    return;
  duk_gc(main_, 0);
  duk_gc(main_, 0);  // the second pass frees what finalizers of the first let go
}

void Engine::ReleaseDropped() {
  // Releasing a handler can drop values and so run finalizers that add to the list.
  while (!dropped_.empty()) {
    std::vector<CefRefPtr<CefV8Handler>> batch;
    batch.swap(dropped_);
  }
}

}  // namespace cefimpl
