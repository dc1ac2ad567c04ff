/*
 * Renders a tree as text for exact comparison. dumpNode writes the node's line and then recurses
 * into its children in order, so the lines come in depth-first pre-order. Text values are quoted
 * with backslash, quote and newline escaped, so a value holding a space or newline cannot pass for
 * another field or line.
 */
#include "treedump.h"

#include "attribute.h"
#include "dataset.h"
#include "file.h"

#include <QStringList>

namespace {

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes are doubled first; doing it after the quote escape would double that escape's
    // own backslash.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString describeDataset(const Dataset *dataset)
{
    QStringList dims;
    for (int extent : dataset->dims)
        dims << QString::number(extent);
    QStringList links;
    for (int d = 0; d < dataset->dims.size(); ++d) {
        // value() gives null past the end of scales, printed as "-" like an empty link.
        const Dataset *scale = dataset->scales.value(d, nullptr);
        links << (scale ? scale->path() : QStringLiteral("-"));
    }
    return QStringLiteral(" Dataset type=%1 dims=[%2] unit=%3 displayUnit=%4 relative=%5 scale=%6 displayName=%7 "
                          "scales=[%8] data=%9")
        .arg(Dataset::typeName(dataset->type), dims.join(QLatin1Char(',')), quoted(dataset->unit),
             quoted(dataset->displayUnit), QString::number(dataset->relativeQuantity),
             QString::number(dataset->isScale), quoted(dataset->displayName), links.join(QLatin1Char(',')),
             QString::fromLatin1(dataset->data.toHex()));
}

void dumpNode(const Object *node, QStringList &lines)
{
    QString line = node->path();
    // Attribute, Dataset and File are tested in turn, so any other kind of node is written as
    // Group.
    if (const auto *attribute = qobject_cast<const Attribute *>(node))
        line += QStringLiteral(" Attribute value=") + quoted(attribute->value());
    else if (const auto *dataset = qobject_cast<const Dataset *>(node))
        line += describeDataset(dataset);
    else if (qobject_cast<const File *>(node))
        line += QStringLiteral(" File");
    else
        line += QStringLiteral(" Group");
    line += QStringLiteral(" comment=") + quoted(node->comment);
    lines << line;
    for (const Object *child : node->children)
        dumpNode(child, lines);
}

} // namespace

QString dumpTree(const Object *root)
{
    QStringList lines;
    dumpNode(root, lines);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
