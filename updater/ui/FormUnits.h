#pragma once

#include "GameOptions.h"

#include <QString>
#include <Qt>

// What the updater's windows share in showing their controls.
namespace kestrova::updater {

/// A check mark as a Qt check box shows it.
constexpr Qt::CheckState toCheckState(CheckMark mark)
{
    return mark == CheckMark::Ticked   ? Qt::Checked
           : mark == CheckMark::Greyed ? Qt::PartiallyChecked
                                       : Qt::Unchecked;
}

constexpr CheckMark toCheckMark(Qt::CheckState state)
{
    return state == Qt::Checked            ? CheckMark::Ticked
           : state == Qt::PartiallyChecked ? CheckMark::Greyed
                                           : CheckMark::Clear;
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
