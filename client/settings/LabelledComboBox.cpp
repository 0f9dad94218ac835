/*
 * Makes Qt's accessibility layer report a combo box under its accessible name. The constructor
 * installs a factory; when Qt asks it for such a box, the factory fetches Qt's own interface and
 * wraps it in an object that answers the name itself and forwards the rest.
 */
#include "LabelledComboBox.h"

#include <QAccessible>
#include <QAccessibleInterface>

namespace {

// Set while the factory runs its own nested query. Without it that query would reach the factory
// again and recurse without end.
bool g_lookingUpBuiltIn = false;

// Qt's own combo-box interface with the accessible name as its name; the rest is Qt's.
class LabelledComboAccessible : public QAccessibleInterface
{
public:
    LabelledComboAccessible(QComboBox *combo, QAccessibleInterface *builtIn) : m_combo(combo), m_builtIn(builtIn) { }
    ~LabelledComboAccessible() override
    {
        // Qt's cache holds the built-in interface under an id since the nested query. Deleting it
        // by that id removes the cache entry as well; a plain delete would leave the entry
        // pointing at freed memory.
        if (const QAccessible::Id id = QAccessible::uniqueId(m_builtIn))
            QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override { return m_builtIn->isValid(); }
    QObject *object() const override { return m_builtIn->object(); }
    QWindow *window() const override { return m_builtIn->window(); }
    QVector<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match
                                                                            = QAccessible::AllRelations) const override
    {
        return m_builtIn->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return m_builtIn->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return m_builtIn->childAt(x, y); }
    QAccessibleInterface *parent() const override { return m_builtIn->parent(); }
    QAccessibleInterface *child(int index) const override { return m_builtIn->child(index); }
    int childCount() const override { return m_builtIn->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override { return m_builtIn->indexOfChild(child); }
    QString text(QAccessible::Text t) const override
    {
        // An empty accessible name falls through to Qt's own answer.
        if (t == QAccessible::Name && !m_combo->accessibleName().isEmpty())
            return m_combo->accessibleName();
        return m_builtIn->text(t);
    }
    void setText(QAccessible::Text t, const QString &text) override { m_builtIn->setText(t, text); }
    QRect rect() const override { return m_builtIn->rect(); }
    QAccessible::Role role() const override { return m_builtIn->role(); }
    QAccessible::State state() const override { return m_builtIn->state(); }
    void *interface_cast(QAccessible::InterfaceType type) override { return m_builtIn->interface_cast(type); }

private:
    QComboBox *m_combo;
    QAccessibleInterface *m_builtIn;
};

QAccessibleInterface *labelledComboAccessible(const QString &className, QObject *object)
{
    if (g_lookingUpBuiltIn || className != QLatin1String("LabelledComboBox"))
        return nullptr;
    auto *combo = qobject_cast<QComboBox *>(object);
    if (!combo)
        return nullptr;
    // Qt's interface, found past this factory through the base class's name.
    g_lookingUpBuiltIn = true;
    // Qt asks its factories class by class, from the object's own class upwards. This one declines
    // while the flag is set, so the search goes on to QComboBox.
    QAccessibleInterface *builtIn = QAccessible::queryAccessibleInterface(object);
    g_lookingUpBuiltIn = false;
    return builtIn ? new LabelledComboAccessible(combo, builtIn) : nullptr;
}

} // namespace

LabelledComboBox::LabelledComboBox(QWidget *parent) : QComboBox(parent)
{
    // The static initialiser runs for the first box only; later boxes find the factory installed.
    static const bool installed = [] {
        QAccessible::installFactory(labelledComboAccessible);
        return true;
    }();
    Q_UNUSED(installed)
}
