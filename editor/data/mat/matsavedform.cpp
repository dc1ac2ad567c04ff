/*
 * Describes how a save changes the form in which a MAT file held its arrays, or the file itself.
 * writtenArrayForm fixes the class and stored type a save gives each dataset type, and
 * classOwnType gives the type each numeric class stores its values in by default. savedArrayChange
 * compares a held form with the written one and returns a sentence naming both, or an empty string
 * when nothing changes. savedVersionChange returns a sentence for any version a save does not
 * keep.
 */
#include "matsavedform.h"

#include <QObject>

namespace {

// Stored types named as MAT programs spell them; any other type gives "unknown".
QString typeName(matio_types type)
{
    switch (type) {
    case MAT_T_DOUBLE:
        return QStringLiteral("double");
    case MAT_T_SINGLE:
        return QStringLiteral("single");
    case MAT_T_INT8:
        return QStringLiteral("int8");
    case MAT_T_UINT8:
        return QStringLiteral("uint8");
    case MAT_T_INT16:
        return QStringLiteral("int16");
    case MAT_T_UINT16:
        return QStringLiteral("uint16");
    case MAT_T_INT32:
        return QStringLiteral("int32");
    case MAT_T_UINT32:
        return QStringLiteral("uint32");
    case MAT_T_INT64:
        return QStringLiteral("int64");
    case MAT_T_UINT64:
        return QStringLiteral("uint64");
    default:
        return QStringLiteral("unknown");
    }
}

// The class as MAT programs name it; a logical array is stored as uint8.
QString className(const MatArrayForm &form)
{
    return form.isLogical ? QStringLiteral("logical") : typeName(classOwnType(form.matClass));
}

} // namespace

matio_types classOwnType(matio_classes kind)
{
    switch (kind) {
    case MAT_C_DOUBLE:
        return MAT_T_DOUBLE;
    case MAT_C_SINGLE:
        return MAT_T_SINGLE;
    case MAT_C_INT8:
        return MAT_T_INT8;
    case MAT_C_UINT8:
        return MAT_T_UINT8;
    case MAT_C_INT16:
        return MAT_T_INT16;
    case MAT_C_UINT16:
        return MAT_T_UINT16;
    case MAT_C_INT32:
        return MAT_T_INT32;
    case MAT_C_UINT32:
        return MAT_T_UINT32;
    case MAT_C_INT64:
        return MAT_T_INT64;
    case MAT_C_UINT64:
        return MAT_T_UINT64;
    default:
        return MAT_T_UNKNOWN;
    }
}

// Only these three dataset types have a form. For any other type `form` is left as it was and
// false is returned, which savedArrayChange turns into an empty string.
bool writtenArrayForm(Dataset::DataType type, MatArrayForm &form)
{
    switch (type) {
    case Dataset::Float32:
        form = {MAT_C_SINGLE, MAT_T_SINGLE, false};
        return true;
    case Dataset::Float64:
        form = {MAT_C_DOUBLE, MAT_T_DOUBLE, false};
        return true;
    case Dataset::Int32:
        form = {MAT_C_INT32, MAT_T_INT32, false};
        return true;
    }
    return false;
}

QString savedArrayChange(const QString &name, const MatArrayForm &held, Dataset::DataType type)
{
    MatArrayForm written;
    if (!writtenArrayForm(type, written))
        return QString();
    // A change of class or of logicalness is reported alone, before stored types are compared. For
    // example, a logical array read as Int32 gives "holds logical values; a save stores them as
    // int32".
    if (held.matClass != written.matClass || held.isLogical != written.isLogical)
        return QObject::tr("%1 holds %2 values; a save stores them as %3")
            .arg(name, className(held), className(written));
    // MAT_T_UNKNOWN in `held` means the values were stored in the class's own type, so that type
    // is compared. For example, double stored as int16 gives "double values stored as int16; a
    // save stores them as double".
    const matio_types stored = held.storedType == MAT_T_UNKNOWN ? classOwnType(held.matClass) : held.storedType;
    if (stored != written.storedType)
        return QObject::tr("%1 holds %2 values stored as %3; a save stores them as %4")
            .arg(name, className(held), typeName(stored), typeName(written.storedType));
    return QString();
}

QString savedVersionChange(int version)
{
    switch (version) {
    case savedMatVersion:
        return QString();
    case MAT_FT_MAT4:
        return QObject::tr("The file is a MAT 4 file; a save writes it as a MAT 5 file");
    case MAT_FT_MAT73:
        return QObject::tr("The file is a MAT 7.3 file; a save writes it as a MAT 5 file");
    default:
        // The version number is shown in base 16.
        return QObject::tr("The file is a MAT file of version %1; a save writes it as a MAT 5 file")
            .arg(version, 0, 16);
    }
}
