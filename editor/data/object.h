#pragma once

#include <QList>
#include <QObject>
#include <QString>

class Attribute;
class Dataset;
class Group;

// Node of a data tree. Nodes are QObjects only for run-time type tests and
// translation: they never get a QObject parent and own their children through
// `children`, which is always kept in child order by addChild.
class Object : public QObject
{
    Q_OBJECT

public:
    explicit Object(const QString &name);
    ~Object() override;

    // A new parentless copy, or null for node kinds that cannot be copied.
    virtual Object *clone() const = 0;

    // Child-order comparison of names: the sign of QString::compare with
    // Qt::CaseInsensitive, with a fast path for ASCII text.
    static int compareNames(const QString &a, const QString &b);

    void addChild(Object *child);
    void removeChild(Object *child);

    Object *child(int index) const;
    int childCount() const;
    int row() const;
    Object *root() const;
    Object *parent() const;
    QString path() const;

    QList<Object *> objects() const;
    QList<Group *> groups() const;
    QList<Dataset *> datasets() const;
    QList<Attribute *> attributes() const;

    Object *findObject(const QString &path) const;
    Group *findGroup(const QString &path) const;
    Dataset *findDataset(const QString &path) const;

    QString name;
    QString comment;
    QList<Object *> children;

private:
    template <class Kind>
    QList<Kind *> childrenOfKind() const;

    Object *m_parent = nullptr;
};
