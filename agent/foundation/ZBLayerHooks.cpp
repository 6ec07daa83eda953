/*
 * Holds the installed hook table in one atomic pointer, null until set.
 */
#include "foundation/ZBLayerHooks.h"

#include <atomic>

namespace {
std::atomic<const ZBLayerHooks*> g_hooks{nullptr};
}

void SetZBLayerHooks(const ZBLayerHooks* hooks) { g_hooks.store(hooks); }
const ZBLayerHooks* GetZBLayerHooks() { return g_hooks.load(); }
