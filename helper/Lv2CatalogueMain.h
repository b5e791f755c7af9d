#pragma once

namespace varnel::helper
{
/** varnel-helper --lv2-catalogue (--location <folder>)... (--load|--read <bundle>)...:
    reads the bundles' LV2 metadata one by one and describes the plug-ins of those to
    read, writing its progress and then its answer on standard output
    (lv2HelperAnswer), and ends with status 0. Started by the catalogue, so that a
    hostile folder costs this process, not the host's. */
int lv2CatalogueMain (int argc, const char* const* argv);

/** varnel-helper --lv2-units <plug-in URI> (--location <folder>)...: writes the unit of
    each of the plug-in's control ports (lv2UnitsAnswer) and ends with status 0. */
int lv2UnitsMain (int argc, const char* const* argv);

/** varnel-helper --lv2-displays <plug-in URI> (--location <folder>)...: writes how each
    control port's value reads (lv2DisplaysAnswer) and ends with status 0. */
int lv2DisplaysMain (int argc, const char* const* argv);

/** varnel-helper --lv2-presets <plug-in URI> --user <folder> (--location <folder>)...:
    writes the plug-in's presets, its control ports' ranges and the bundles that could
    not be read (lv2PresetsAnswer) and ends with status 0. */
int lv2PresetsMain (int argc, const char* const* argv);

/** varnel-helper --lv2-preset-values <preset URI> <plug-in URI> (--location <folder>)...:
    writes the preset's values, or why it cannot be applied. */
int lv2PresetValuesMain (int argc, const char* const* argv);
} // namespace varnel::helper
