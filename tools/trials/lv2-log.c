// A logging stand-in for an LV2 bundle's binary, for tools/host-trials:
// put it in a copy of the bundle in place of the binary, with the binary
// itself renamed to the same name plus ".real". It loads that, hands the
// host the plug-in's own descriptors and handles, and writes to the file
// $LV2_LOG what the host calls (instantiate, activate, deactivate, cleanup,
// state save and restore, the first cycles, a cycle after a pause of more
// than 200 ms) and every patch message or state change notice passing each
// way in a cycle, for example
//     1234.5 run 1 (512 frames) in: Get | out: Set(l_lf_boost=3.5) ...
// (milliseconds since the first call).
//   cc -shared -fPIC -o lv2-log.so lv2-log.c -ldl
#define _GNU_SOURCE
#include <dlfcn.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// The framework's LV2 wrapper puts its atom ports after the stereo audio.
enum { kControlPort = 4, kNotifyPort = 5 };

static void* real;
static const LV2_Descriptor* plugin;
static LV2_Descriptor logged;
static const LV2_State_Interface* state;
static LV2_State_Interface loggedState;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static FILE* out;
static double start;
static LV2_URID_Map* map;
static LV2_URID_Unmap* unmap;
static const LV2_Atom_Sequence* control;
static const LV2_Atom_Sequence* notify;
static long cycles;
static double lastCycle;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void say(const char* format, ...) {
    pthread_mutex_lock(&lock);
    if (out == NULL) {
        const char* path = getenv("LV2_LOG");
        out = fopen(path != NULL ? path : "/dev/null", "a");
        start = now();
    }
    if (out != NULL) {
        fprintf(out, "%9.1f ", now() - start);
        va_list args;
        va_start(args, format);
        vfprintf(out, format, args);
        va_end(args);
        fputc('\n', out);
        fflush(out);
    }
    pthread_mutex_unlock(&lock);
}

static LV2_URID urid(const char* uri) { return map->map(map->handle, uri); }

// The last part of a URI: after '#', else after the last ':'.
static const char* shortName(LV2_URID u) {
    const char* uri = unmap != NULL ? unmap->unmap(unmap->handle, u) : NULL;
    if (uri == NULL) return "?";
    const char* cut = strrchr(uri, '#');
    if (cut == NULL) cut = strrchr(uri, ':');
    return cut != NULL ? cut + 1 : uri;
}

// Appends the sequence's messages to text; tells whether it had any other
// than time positions.
static int describe(const LV2_Atom_Sequence* seq, char* text, size_t size) {
    int any = 0;
    if (seq == NULL || map == NULL) return 0;
    LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
        const LV2_Atom* atom = &ev->body;
        char one[160] = "";
        if (atom->type == urid(LV2_ATOM__Object) || atom->type == urid(LV2_ATOM__Blank)) {
            const LV2_Atom_Object* obj = (const LV2_Atom_Object*)atom;
            if (obj->body.otype == urid(LV2_PATCH__Set)) {
                const LV2_Atom* property = NULL;
                const LV2_Atom* value = NULL;
                lv2_atom_object_get(obj, urid(LV2_PATCH__property), &property, urid(LV2_PATCH__value), &value, 0);
                const char* name = property != NULL && property->type == urid(LV2_ATOM__URID)
                                       ? shortName(((const LV2_Atom_URID*)property)->body)
                                       : "?";
                if (value != NULL && value->type == urid(LV2_ATOM__Float))
                    snprintf(one, sizeof one, " Set(%s=%g)", name, ((const LV2_Atom_Float*)value)->body);
                else
                    snprintf(one, sizeof one, " Set(%s)", name);
            } else if (obj->body.otype != urid("http://lv2plug.in/ns/ext/time#Position")) {
                snprintf(one, sizeof one, " %s", shortName(obj->body.otype));
            }
        } else if (atom->type != urid("http://lv2plug.in/ns/ext/midi#MidiEvent")) {
            snprintf(one, sizeof one, " atom:%s", shortName(atom->type));
        }
        if (one[0] != '\0') {
            any = 1;
            strncat(text, one, size - strlen(text) - 1);
        }
    }
    return any;
}

static LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* path, const LV2_Feature* const* f) {
    (void)d;
    for (int i = 0; f != NULL && f[i] != NULL; ++i) {
        if (strcmp(f[i]->URI, LV2_URID__map) == 0) map = f[i]->data;
        if (strcmp(f[i]->URI, LV2_URID__unmap) == 0) unmap = f[i]->data;
    }
    LV2_Handle h = plugin->instantiate(plugin, rate, path, f);
    cycles = 0;
    say("instantiate at %g Hz", rate);
    return h;
}

static void connect(LV2_Handle h, uint32_t port, void* data) {
    if (port == kControlPort) control = data;
    if (port == kNotifyPort) notify = data;
    plugin->connect_port(h, port, data);
}

static void activate(LV2_Handle h) {
    say("activate");
    plugin->activate(h);
}

static void run(LV2_Handle h, uint32_t frames) {
    static char in[1 << 14], sent[1 << 14];
    const double t = now();
    const int paused = cycles > 0 && t - lastCycle > 200.0;
    lastCycle = t;
    ++cycles;
    in[0] = sent[0] = '\0';
    const int heard = describe(control, in, sizeof in);
    plugin->run(h, frames);
    const int told = describe(notify, sent, sizeof sent);
    if (cycles <= 3 || paused || heard || told)
        say("run %ld (%u frames)%s in:%s | out:%s", cycles, frames, paused ? " after a pause" : "", in, sent);
}

static void deactivate(LV2_Handle h) {
    say("deactivate");
    plugin->deactivate(h);
}

static void cleanup(LV2_Handle h) {
    say("cleanup after %ld cycles", cycles);
    plugin->cleanup(h);
}

static LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle s, uint32_t flags,
                             const LV2_Feature* const* f) {
    say("state save");
    return state->save(h, store, s, flags, f);
}

static LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle s, uint32_t flags,
                                const LV2_Feature* const* f) {
    const LV2_State_Status status = state->restore(h, retrieve, s, flags, f);
    say("state restore (status %d)", (int)status);
    return status;
}

static const void* extensionData(const char* uri) {
    const void* data = plugin->extension_data(uri);
    if (data == NULL || strcmp(uri, LV2_STATE__interface) != 0) return data;
    state = data;
    loggedState.save = save;
    loggedState.restore = restore;
    return &loggedState;
}

static void* lookUp(const char* symbol) {
    if (real == NULL) {
        Dl_info self;
        char path[4096];
        dladdr((void*)lookUp, &self);
        snprintf(path, sizeof path, "%s.real", self.dli_fname);
        real = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (real == NULL) {
            say("cannot load %s: %s", path, dlerror());
            return NULL;
        }
    }
    return dlsym(real, symbol);
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    const LV2_Descriptor* (*descriptor)(uint32_t) = (const LV2_Descriptor* (*)(uint32_t))lookUp("lv2_descriptor");
    plugin = descriptor != NULL ? descriptor(index) : NULL;
    if (plugin == NULL) return NULL;
    logged = *plugin;
    logged.instantiate = instantiate;
    logged.connect_port = connect;
    logged.activate = activate;
    logged.run = run;
    logged.deactivate = deactivate;
    logged.cleanup = cleanup;
    logged.extension_data = extensionData;
    return &logged;
}

// The editor reaches the plug-in through the instance handle, which is the
// plug-in's own.
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    const LV2UI_Descriptor* (*descriptor)(uint32_t) = (const LV2UI_Descriptor* (*)(uint32_t))lookUp("lv2ui_descriptor");
    return descriptor != NULL ? descriptor(index) : NULL;
}
