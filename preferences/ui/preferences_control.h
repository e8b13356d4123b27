#pragma once

// The rows of a preferences page: a page title, a section subtitle, a separator, a check
// box, a check box with a field, a radio group, a drop-down list, an edit, a time field, a
// link, a row of buttons and a row of seven weekday boxes. A row carries no setting key:
// the window finds it by id and moves values in and out through GetCheck/SetCheck and
// GetValue/SetValue, in the text form the settings and the plug-ins keep. A row's text is a
// label, optionally followed by a line feed and the body of the row's tip. Main thread.

#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace vexlo {

class PreferencesPage;

// --- value forms ------------------------------------------------------------------------

// A row's text split at its first line feed; hasTip is false without one.
struct ControlText
{
    std::string label;
    std::string tip;
    bool hasTip = false;
};
ControlText SplitControlText(std::string_view text);

// A duration as a time field shows it: "%02d h : %02d m" (hours) or "%02d m : %02d s" of
// n / 60 and n % 60, n being the text read as a decimal number.
std::string FormatDuration(std::string_view value, bool hours);
// The duration a time field shows: the first two characters and the two after ": " read
// as decimal numbers (a non-number gives 0), as AA * 60 + BB.
int ParseDuration(std::string_view shown);
// Whether a shown duration says what the operator meant: the second part (minutes of a time
// of day, seconds of minutes and seconds) up to 59 and, for a time of day (hours), no later
// than 24 h : 00 m. A half-typed part reads as its digits (ParseDuration).
bool IsValidDuration(std::string_view shown, bool hours);

// --- windows some rows use ----------------------------------------------------------------

// The width a button's caption needs: its text and the frame's margins, without the style's
// least button width, which a short caption does not need.
int CaptionWidth(const QPushButton& button);

// The widths of buttons that share `room` on one line: each its least width or what its
// caption needs, the widest cut back first as far as they must to fit, so that one
// language's long caption leaves the others on the window.
std::vector<int> SharedWidths(const std::vector<int>& least, const std::vector<int>& needed,
                              int room);

// A push button that calls its callback with itself on the left-button release.
class ServiceButton final : public QPushButton
{
    Q_OBJECT

public:
    using Callback = std::function<void(ServiceButton&)>;
    ServiceButton(QString caption, Callback callback, QWidget* parent = nullptr);
    const Callback& GetCallback() const { return m_callback; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Callback m_callback;
};

// A hyperlink: on the left-button release calls its callback (if any), then sends the
// command to the plug-in when both names are set. It opens no address of its own.
class ServiceLink final : public QLabel
{
    Q_OBJECT

public:
    using Callback = std::function<void(ServiceLink&)>;
    explicit ServiceLink(QWidget* parent = nullptr);

    Callback callback;
    std::string commandName;
    std::string pluginName;

    // What a click does (also for tests and keyboard use).
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetHover(bool hover);
};

// A page or section title: a rounded face in the theme's colour, the text centred on one
// line with an ending ellipsis when it does not fit.
class Caption final : public QWidget
{
    Q_OBJECT

public:
    explicit Caption(QString text, QWidget* parent = nullptr);
    const QString& GetText() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// --- the rows ------------------------------------------------------------------------------

class PreferencesControl
{
public:
    // Every row is 440 pixels wide, unless a page's captions need more (a larger font); the
    // rows of one page share one width so that their fields line up. The row's windows are
    // children of the page, which frees them.
    static constexpr int kRowWidth = 440;
    // The widest a page's rows grow, however long a caption: the window beside the page list
    // still fits a 1280 pixels wide screen; a longer caption is cut.
    static constexpr int kMaxRowWidth = 1000;
    static constexpr int kIconSize = 24;

    // lines: how many lines of text the row stacks; each grows by TextGrow.
    PreferencesControl(std::string text, int id, PreferencesPage* page, int height, bool hasTip,
                       int lines = 1);
    virtual ~PreferencesControl();
    PreferencesControl(const PreferencesControl&) = delete;
    PreferencesControl& operator=(const PreferencesControl&) = delete;

    // Moves the row by (dx, dy) and creates its windows on the page (none while the page
    // has no window).
    virtual void Create(int dx, int dy);
    virtual int GetCheck() const { return 0; }
    virtual void SetCheck(int) {}
    virtual std::string GetValue() const { return {}; }
    virtual void SetValue(const std::string&, bool /*addOnly*/ = false) {}
    // The operator typed what the row cannot give back as meant (a time of 75 minutes);
    // GetValue then gives the value as it came.
    virtual bool HasInvalidValue() const { return false; }
    // Shows the row's tip near the point; false (nothing shown) for a row without tips or
    // a text without a line feed.
    bool ShowTip(QPoint point);

    int GetId() const { return m_id; }
    const QRect& GetRect() const { return m_rect; }
    int GetHeight() const { return m_rect.height(); }
    int GetWidth() const { return m_rect.width(); }
    // The width the row's captions need in the application's font, at least kRowWidth (the
    // page takes at most kMaxRowWidth).
    virtual int NeededWidth() const { return kRowWidth; }
    // Sets the row's width before creation (the page's shared row width).
    void SetWidth(int width) { m_rect.setWidth(width); }
    // How much taller than 16 pixels a one-line caption is in the application's font (0 at
    // the desktop font): every line of a row grows by it, so captions are not cut.
    static int TextGrow();
    const std::string& GetText() const { return m_text; }
    QString GetLabel() const;
    bool HasTip() const { return m_hasTip; }
    // The input windows are made enabled or disabled as this says; set before creation.
    bool enabled = true;
    // The row's texts come from outside (a plug-in's page): a check box or an option shows
    // them as they are, '&' included. The program's own texts mark an access key with '&'.
    // Set before creation.
    bool literalText = false;
    // What ShowTip showed last.
    const QString& GetTipTitle() const { return m_tipTitle; }
    const QString& GetTipBody() const { return m_tipBody; }

protected:
    // Whether the windows can be made (the page exists).
    QWidget* ParentWindow() const;
    // A check box's or an option's text as its button takes it (literalText).
    QString ButtonText(const QString& text) const;
    // The icon cell at the row's left: an empty cell for a null icon.
    void CreateIcon(const QIcon& icon, bool top = false);
    // The row's right edge.
    int Right() const { return m_rect.width(); }
    // A child window at (left, centred for height n) to right.
    QRect Centred(int left, int right, int n) const;
    void Place(QWidget* widget, const QRect& rect, int childId, bool input);
    // The row of a labelled field: the icon cell, the label on the left half and the field
    // (the control's input, grown by grow pixels up and down) on the right half.
    void PlaceLabelledField(const QIcon& icon, QWidget* field, int grow = 0);

    QRect m_rect;
    // TextGrow when the row was made: the rows keep the heights they were given.
    int m_grow;
    int m_id;
    std::string m_text;
    bool m_hasTip;
    PreferencesPage* m_page;
    QString m_tipTitle;
    QString m_tipBody;
};

class PreferencesTitle final : public PreferencesControl
{
public:
    // pageTitle: 24 pixels high; otherwise a 30-pixel section title, its face 6 lower.
    PreferencesTitle(std::string text, int id, bool pageTitle, PreferencesPage* page);
    void Create(int dx, int dy) override;

private:
    bool m_pageTitle;
};

class PreferencesSubtitle final : public PreferencesControl
{
public:
    PreferencesSubtitle(std::string text, int id, PreferencesPage* page);
    void Create(int dx, int dy) override;
};

class PreferencesSeparator final : public PreferencesControl
{
public:
    explicit PreferencesSeparator(PreferencesPage* page);
    void Create(int dx, int dy) override;
};

class PreferencesCheckBox final : public PreferencesControl
{
public:
    PreferencesCheckBox(std::string text, int id, PreferencesPage* page, QIcon icon = {});
    void Create(int dx, int dy) override;
    int NeededWidth() const override;
    int GetCheck() const override;
    void SetCheck(int value) override;

private:
    QIcon m_icon;
    QCheckBox* m_box = nullptr;
};

// A check box with a field right of it: a plain edit, or a minutes-and-seconds field in
// time mode.
class PreferencesCheckEdit final : public PreferencesControl
{
public:
    PreferencesCheckEdit(std::string text, int id, PreferencesPage* page);
    void Create(int dx, int dy) override;
    int NeededWidth() const override;
    int GetCheck() const override;
    void SetCheck(int value) override;
    std::string GetValue() const override;
    void SetValue(const std::string& text, bool addOnly = false) override;
    bool HasInvalidValue() const override;

    bool timeMode = false;
    bool digitsOnly = false;
    // The check box as wide as its text, the field right after it.
    bool autoWidth = false;
    QLineEdit* GetEdit() const { return m_edit; }

private:
    QCheckBox* m_box = nullptr;
    QLineEdit* m_edit = nullptr;
    std::string m_stored; // the value as given, written back while the operator leaves it
};

class PreferencesRadio final : public PreferencesControl
{
public:
    // The option count only sets the height (16 per option and 28).
    PreferencesRadio(std::string text, int id, PreferencesPage* page, int optionCount,
                     QIcon icon = {});
    void Create(int dx, int dy) override;
    int NeededWidth() const override;
    // An option with its value as caption.
    void AddOption(const std::string& value);
    // The value of the checked option; empty when none is.
    std::string GetValue() const override;
    // The first option still without a value takes the text; then, unless addOnly, the
    // option whose value equals the text (case-sensitive) is the checked one.
    void SetValue(const std::string& text, bool addOnly = false) override;
    const std::vector<std::string>& GetOptionValues() const { return m_values; }

private:
    // Where option i sits, below the caption.
    QRect OptionRect(int i) const;
    QIcon m_icon;
    std::vector<std::string> m_values;
    std::vector<QRadioButton*> m_buttons;
};

class PreferencesCombo final : public PreferencesControl
{
public:
    PreferencesCombo(std::string text, int id, PreferencesPage* page, QIcon icon = {});
    void Create(int dx, int dy) override;
    // The selected item's text; empty when none is selected.
    std::string GetValue() const override;
    // Adds the text when no item equals it (without regard to case); unless addOnly,
    // selects that item.
    void SetValue(const std::string& text, bool addOnly = false) override;
    QComboBox* GetList() const { return m_list; }

private:
    QIcon m_icon;
    QComboBox* m_list = nullptr;
};

class PreferencesEdit final : public PreferencesControl
{
public:
    static constexpr const char* kPasswordPlaceholder = "*************";
    static constexpr int kMaxLength = 128;

    PreferencesEdit(std::string text, int id, PreferencesPage* page, QIcon icon = {});
    void Create(int dx, int dy) override;
    // The edit's text; a password edit still showing the placeholder gives the remembered
    // password.
    std::string GetValue() const override;
    // A password edit remembers the text and shows the placeholder for a non-empty one (an
    // empty one leaves the edit as it is).
    void SetValue(const std::string& text, bool addOnly = false) override;
    QLineEdit* GetEdit() const { return m_edit; }

    bool password = false;
    bool digitsOnly = false;

private:
    QIcon m_icon;
    QLineEdit* m_edit = nullptr;
    std::string m_stored; // the value as given, written back while the operator leaves it
    std::string m_password;
};

// A duration field: hours and minutes (value in minutes) or minutes and seconds (value in
// seconds).
class PreferencesTime final : public PreferencesControl
{
public:
    PreferencesTime(std::string text, int id, PreferencesPage* page, QIcon icon = {});
    void Create(int dx, int dy) override;
    std::string GetValue() const override;
    void SetValue(const std::string& text, bool addOnly = false) override;
    bool HasInvalidValue() const override;
    QLineEdit* GetEdit() const { return m_edit; }

    bool hours = false;

private:
    QIcon m_icon;
    QLineEdit* m_edit = nullptr;
    std::string m_stored; // the value as given, written back while the operator leaves it
};

class PreferencesLink final : public PreferencesControl
{
public:
    PreferencesLink(std::string text, int id, PreferencesPage* page, QIcon icon = {});
    void Create(int dx, int dy) override;
    int NeededWidth() const override;
    ServiceLink& GetLink() { return *m_link; }

private:
    QIcon m_icon;
    // Owned by the row until it is placed on the page.
    std::unique_ptr<ServiceLink> m_ownedLink;
    ServiceLink* m_link;
};

class PreferencesButtons final : public PreferencesControl
{
public:
    static constexpr int kId = 34205;
    explicit PreferencesButtons(PreferencesPage* page);
    void Create(int dx, int dy) override;
    void AddButton(const std::string& caption, ServiceButton::Callback callback);
    const std::vector<ServiceButton*>& GetButtons() const { return m_buttons; }

private:
    std::vector<std::pair<std::string, ServiceButton::Callback>> m_pending;
    std::vector<ServiceButton*> m_buttons;
};

// Seven day boxes, Monday to Sunday from left to right; the value is the bit mask of the
// checked days, bit 0 Sunday to bit 6 Saturday.
class PreferencesWeek final : public PreferencesControl
{
public:
    static constexpr int kId = 34600;
    explicit PreferencesWeek(PreferencesPage* page);
    void Create(int dx, int dy) override;
    int NeededWidth() const override;
    // With no day checked, Sunday is checked and the value is "1".
    std::string GetValue() const override;
    void SetValue(const std::string& text, bool addOnly = false) override;
    // The box of a bit (0 Sunday .. 6 Saturday); null before creation.
    QCheckBox* GetDayBox(int bit) const;

private:
    // Each day box's width: 53, or what the widest day caption needs.
    static int DayWidth();
    QCheckBox* m_boxes[7] = {}; // by bit
};

} // namespace vexlo
