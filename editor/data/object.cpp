/*
 * Keeps a tree of named nodes in which each node owns and deletes its children and points back to
 * its parent. Each child list holds all attributes first, and each of the two runs is sorted by
 * compareNames. addChild is what sets that order up, and row, path and findObject then walk the
 * lists and parent pointers it left. The typed accessors filter the same list with qobject_cast.
 */
#include "object.h"

#include "attribute.h"
#include "dataset.h"
#include "group.h"

#include <algorithm>
#include <cstring>

namespace {

bool isAttribute(const Object *object)
{
    return qobject_cast<const Attribute *>(object) != nullptr;
}

bool nameOrdersBefore(const Object *a, const Object *b)
{
    return Object::compareNames(a->name, b->name) < 0;
}

char16_t foldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

} // namespace

Object::Object(const QString &name)
    : name(name)
{
}

Object::~Object()
{
    qDeleteAll(children);
}

// The result's sign gives the order. For example, "Ab" against "aB" folds to equal characters of
// equal length, giving 0, while "ab" against "abc" ties on the shared prefix and the shorter sorts
// first, giving -1.
int Object::compareNames(const QString &a, const QString &b)
{
    const int shorter = std::min(a.size(), b.size());
    const QChar *x = a.constData();
    const QChar *y = b.constData();
    // Equal ASCII characters fold equal: skip them four at a time.
    int i = 0;
    for (; i + 4 <= shorter; i += 4) {
        quint64 wordX;
        quint64 wordY;
        std::memcpy(&wordX, x + i, sizeof wordX);
        std::memcpy(&wordY, y + i, sizeof wordY);
        // Masking each 16-bit lane with 0xff80 leaves it nonzero exactly when its character is
        // 0x80 or above. A word therefore passes only when both words are identical and all four
        // characters are ASCII; otherwise the character loop resumes from i.
        if (wordX != wordY || (wordX & Q_UINT64_C(0xff80ff80ff80ff80)) != 0)
            break;
    }
    for (; i < shorter; ++i) {
        const char16_t cx = x[i].unicode();
        const char16_t cy = y[i].unicode();
        if (cx >= 0x80 || cy >= 0x80) {
            // Case folding beyond ASCII (and surrogate pairs) is Qt's; an ASCII
            // prefix never splits a pair, so the tails compare alone.
            return QStringView(a).mid(i).compare(QStringView(b).mid(i), Qt::CaseInsensitive);
        }
        const int diff = int(foldAscii(cx)) - int(foldAscii(cy));
        if (diff != 0)
            return diff;
    }
    // A tie on the whole shared prefix puts the shorter name first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The list takes ownership, since the destructor deletes every child in it. A name equal to
// existing ones goes after them, because upper_bound stops past equal elements.
void Object::addChild(Object *child)
{
    // The list is always in child order, so the place a linear walk would find
    // is the upper bound of the name within the child's run. Readers add in
    // child order, where one comparison with the run's last node finds it.
    auto attributesEnd = children.begin();
    // partition_point finds where the leading attributes end; the search is skipped when the first
    // child is not an attribute.
    if (!children.isEmpty() && isAttribute(children.first()))
        attributesEnd = std::partition_point(children.begin(), children.end(), isAttribute);
    const bool childIsAttribute = isAttribute(child);
    const auto runBegin = childIsAttribute ? children.begin() : attributesEnd;
    const auto runEnd = childIsAttribute ? attributesEnd : children.end();
    auto place = runEnd;
    // Take datasets "b" and "d" and a new dataset "c": c sorts before d, so upper_bound over just
    // "b" puts c between them. An "e" would fail this test and be appended at the run's end.
    if (runBegin != runEnd && nameOrdersBefore(child, *(runEnd - 1)))
        place = std::upper_bound(runBegin, runEnd - 1, child, nameOrdersBefore);
    children.insert(place, child);
    child->m_parent = this;
}

void Object::removeChild(Object *child)
{
    // Only the first occurrence is taken out, and the node is not deleted, so the caller owns it
    // again.
    if (children.removeOne(child))
        child->m_parent = nullptr;
}

Object *Object::child(int index) const
{
    // Any out-of-range index, negative ones included, gives null.
    return children.value(index, nullptr);
}

int Object::childCount() const
{
    return children.size();
}

int Object::row() const
{
    // A parentless node reports 0; otherwise the row is found by a linear search of the parent's
    // list.
    return m_parent ? m_parent->children.indexOf(const_cast<Object *>(this)) : 0;
}

Object *Object::root() const
{
    const Object *node = this;
    while (node->m_parent)
        node = node->m_parent;
    return const_cast<Object *>(node);
}

Object *Object::parent() const
{
    return m_parent;
}

QString Object::path() const
{
    if (!m_parent)
        return QStringLiteral("/");
    QString result = name;
    // The loop stops at the parentless node, so the root's name never enters the path. A dataset d
    // in group g under the root gives "/g/d".
    for (const Object *ancestor = m_parent; ancestor->m_parent; ancestor = ancestor->m_parent)
        result = ancestor->name + QLatin1Char('/') + result;
    return QLatin1Char('/') + result;
}

QList<Object *> Object::objects() const
{
    return children;
}

template <class Kind>
QList<Kind *> Object::childrenOfKind() const
{
    QList<Kind *> result;
    // Child order is kept.
    for (Object *object : children) {
        if (Kind *kind = qobject_cast<Kind *>(object))
            result.append(kind);
    }
    return result;
}

QList<Group *> Object::groups() const
{
    return childrenOfKind<Group>();
}

QList<Dataset *> Object::datasets() const
{
    return childrenOfKind<Dataset>();
}

QList<Attribute *> Object::attributes() const
{
    return childrenOfKind<Attribute>();
}

Object *Object::findObject(const QString &path) const
{
    const Object *node = this;
    QString rest = path;
    if (rest.startsWith(QLatin1Char('/'))) {
        node = root();
        rest.remove(0, 1);
    }
    // Empty parts are kept, so an empty path, "/" or a trailing slash each need a child with an
    // empty name and return null without one.
    const QStringList parts = rest.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        // Names match exactly, case included, unlike compareNames; of two equal names the first in
        // the list wins.
        const auto match = std::find_if(node->children.cbegin(), node->children.cend(),
                                        [&part](const Object *c) { return c->name == part; });
        if (match == node->children.cend())
            return nullptr;
        node = *match;
    }
    return const_cast<Object *>(node);
}

Group *Object::findGroup(const QString &path) const
{
    return qobject_cast<Group *>(findObject(path));
}

Dataset *Object::findDataset(const QString &path) const
{
    return qobject_cast<Dataset *>(findObject(path));
}
