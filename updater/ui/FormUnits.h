#pragma once

#include <QString>
#include <Qt>

#include <cstdint>

// What the updater's windows share in placing and reading their controls.
namespace kestrova::updater {

/// The windows were laid out in twips, fifteen to a pixel; rounded to the nearest pixel.
constexpr int px(int twips)
{
    return (twips + 7) / 15;
}

/// A stored number as a check box shows it: 1 ticked, 2 greyed, anything else clear.
/// Converted to 16 bits first, as the check boxes took it.
inline Qt::CheckState checkStateOf(std::int32_t stored)
{
    switch (static_cast<std::int16_t>(stored)) {
    case 1:
        return Qt::Checked;
    case 2:
        return Qt::PartiallyChecked;
    default:
        return Qt::Unchecked;
    }
}

/// The number a check box stores: 0 clear, 1 ticked, 2 greyed.
inline std::int32_t storedValueOf(Qt::CheckState state)
{
    return state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
}

/// Check and option marks that show on the skins' black backgrounds.
inline const QString skinnedIndicatorStyle = QStringLiteral(
    "QRadioButton, QCheckBox { background: black; color: white; spacing: 4px; }"
    "QRadioButton::indicator, QCheckBox::indicator { width: 9px; height: 9px;"
    " border: 1px solid rgb(212, 168, 74); background: rgb(20, 14, 8); }"
    "QRadioButton::indicator { border-radius: 5px; }"
    "QRadioButton::indicator:checked, QCheckBox::indicator:checked { background: rgb(255, 214, 110); }"
    "QCheckBox::indicator:indeterminate { background: rgb(110, 90, 50); }");

} // namespace kestrova::updater
