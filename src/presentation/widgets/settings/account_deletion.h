#pragma once
// The two destructive rows of "ACCOUNT AND DATA" and their confirmation dialogs. Each dialog asks
// for a fixed phrase before its red button works. Deleting the account asks the account backend
// and then signs out; deleting data clears this computer's state and signs out, with no request.
#include <QPointer>
#include <QWidget>

#include <functional>

class AuthProvider;
class CustomButton;
class OverlayRoute;
class PerformanceProvider;
class ProfileProvider;
class SettingsField;

struct AccountDeletionDeps {
    AuthProvider* auth = nullptr;
    PerformanceProvider* performance = nullptr;
    ProfileProvider* profile = nullptr;
    std::function<void(const QString&)> go;
};

// The page that explains what we hold and how to have it deleted: a deployment setting
// ("DATA_DELETION_URL"), with the public page as its default.
QString dataDeletionPageUrl();

// The confirmation body shared by both dialogs; rebuilt from the provider on every change.
class DeleteConfirmationDialog : public QWidget {
    Q_OBJECT
public:
    enum class Kind { account, data };
    DeleteConfirmationDialog(Kind kind, AccountDeletionDeps deps, QWidget* parent = nullptr);
    void setRoute(OverlayRoute* route) { m_route = route; }
    Kind kind() const { return m_kind; }
    SettingsField* field() const { return m_input; }
    CustomButton* goBack() const { return m_goBack; }
    CustomButton* confirm() const { return m_confirm; }
    // The red button's action.
    void submit();
    // Escape: "Go back", when it can be pressed.
    void goBackByKey();
    static QString phraseOf(Kind kind);
private:
    void rebuild();
    void close();
    Kind m_kind;
    AccountDeletionDeps m_deps;
    QPointer<OverlayRoute> m_route;
    SettingsField* m_input = nullptr;
    CustomButton* m_goBack = nullptr;
    CustomButton* m_confirm = nullptr;
};

class DeleteMyAccountWidget : public QWidget {
    Q_OBJECT
public:
    explicit DeleteMyAccountWidget(AccountDeletionDeps deps, QWidget* parent = nullptr);
    // "Delete account": opens the dialog (not closed by a tap outside) and cleans up after it.
    void open();
    OverlayRoute* dialogRoute() const { return m_route; }
private:
    AccountDeletionDeps m_deps;
    QPointer<OverlayRoute> m_route;
};

class DeleteMyDataWidget : public QWidget {
    Q_OBJECT
public:
    explicit DeleteMyDataWidget(AccountDeletionDeps deps, QWidget* parent = nullptr);
    void open();
    // "Review deletion": the deletion page in the system browser; a failure is ignored.
    void reviewDeletion();
    OverlayRoute* dialogRoute() const { return m_route; }
private:
    AccountDeletionDeps m_deps;
    QPointer<OverlayRoute> m_route;
};
