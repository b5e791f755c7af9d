// Xlib stays in this file: its Time clashes with the framework's.
#include "Lv2Ui.h"

#include "Lv2Plugin.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <vector>

namespace varnel::test
{
// Lives on the heap at a fixed address, since the resize feature hands a pointer to it to the
// interface.
struct Lv2Ui::State
{
    Display* display = nullptr;
    Window parent = 0;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Resize resize {};
    int width = 0, height = 0;
};

// Each early return leaves the handle null, which isOpen reports as closed.
Lv2Ui::Lv2Ui (Lv2Plugin& plugin)
    : state (std::make_unique<State>())
{
    auto& s = *state;
    s.display = XOpenDisplay (nullptr);

    if (s.display == nullptr)
        return;

    s.parent = XCreateSimpleWindow (s.display, DefaultRootWindow (s.display), 0, 0, 1200, 900, 0, 0, 0);
    XMapWindow (s.display, s.parent);
    // Waits until the server has created and mapped the window, so that another X connection can
    // already refer to its ID.
    XSync (s.display, False);

    auto* entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (plugin.libraryHandle(), "lv2ui_descriptor"));
    s.descriptor = entry != nullptr ? entry (0) : nullptr;

    if (s.descriptor == nullptr)
        return;

    // Only records the size asked for and answers 0 for success; the parent window keeps its 1200
    // by 900.
    s.resize = { &s, [] (LV2UI_Feature_Handle h, int w, int height)
                 {
                     static_cast<State*> (h)->width = w;
                     static_cast<State*> (h)->height = height;
                     return 0;
                 } };

    // The window's ID itself is carried in the pointer, not the address of a variable.
    const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (s.parent) };
    // The interface gets the running instance directly, so the Lv2Plugin must outlive this object.
    const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, plugin.instance() };
    const LV2_Feature mapFeature { LV2_URID__map, const_cast<LV2_URID_Map*> (plugin.uridMap()) };
    const LV2_Feature resizeFeature { LV2_UI__resize, &s.resize };
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    const LV2_Feature* features[] = { &parentFeature, &instanceFeature, &mapFeature, &resizeFeature, &idleFeature, nullptr };

    // Port writes from the interface are dropped.
    const auto write = [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
    s.handle = s.descriptor->instantiate (s.descriptor, plugin.uri().toRawUTF8(), plugin.bundlePath().c_str(), write, nullptr, &s.widget, features);

    if (s.handle != nullptr && s.descriptor->extension_data != nullptr)
        s.idleInterface = static_cast<const LV2UI_Idle_Interface*> (s.descriptor->extension_data (LV2_UI__idleInterface));
}

Lv2Ui::~Lv2Ui()
{
    auto& s = *state;

    // The interface goes first, while the parent holding its window still exists; the display is
    // closed last.
    if (s.handle != nullptr)
        s.descriptor->cleanup (s.handle);

    if (s.display != nullptr)
    {
        if (s.parent != 0)
            XDestroyWindow (s.display, s.parent);

        XCloseDisplay (s.display);
    }
}

bool Lv2Ui::isOpen() const noexcept
{
    return state->handle != nullptr && state->widget != nullptr && state->idleInterface != nullptr;
}

bool Lv2Ui::idle()
{
    // The check comes first so that a missing idle interface is never called. A non-zero answer is
    // the interface's request to close.
    return isOpen() && state->idleInterface->idle (state->handle) == 0;
}

int Lv2Ui::width() const noexcept
{
    return state->width;
}

int Lv2Ui::height() const noexcept
{
    return state->height;
}

bool Lv2Ui::isShownInParent() const
{
    auto& s = *state;

    if (! isOpen())
        return false;

    // For an X11 interface the widget is its window ID, cast to a pointer.
    const auto window = reinterpret_cast<Window> (s.widget);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (s.display, window, &root, &parent, &children, &count) == 0)
        return false;

    // Xlib allocates the list of children even though only the parent is wanted; it is null for a
    // window without any.
    if (children != nullptr)
        XFree (children);

    XWindowAttributes attributes {};
    // IsViewable also requires every ancestor to be mapped, which is why the constructor maps the
    // parent.
    return parent == s.parent && XGetWindowAttributes (s.display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}
} // namespace varnel::test
