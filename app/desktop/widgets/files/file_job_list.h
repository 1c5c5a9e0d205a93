#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>

class JobController;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class WindowContext;
struct JobProgress;

// One row of the job list: type, name, status, progress and the Resume and Delete buttons.
class FileJobRow : public QWidget {
    Q_OBJECT
public:
    FileJobRow(WindowContext* context, JobController* jobs, std::int64_t id, QWidget* parent = nullptr);
    void update(const JobProgress& job);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideName();

    QPointer<WindowContext> _context;
    QLabel* _icon;
    QLabel* _name;
    QLabel* _status;
    QLabel* _reason; // the core's text of a failure
    QProgressBar* _progress;
    QWidget* _resume;
    QString _fullName;
};

// The session's jobs, oldest first, updated row by row as the job table changes; a total bar over
// the running transfers; a card saying so when there are none.
class FileJobList : public QWidget {
    Q_OBJECT
public:
    FileJobList(WindowContext* context, JobController* jobs, QWidget* parent = nullptr);
    int rowCount() const { return int(_rows.size()); }
    FileJobRow* row(std::int64_t id) const;
    // Brings the rows in line with the job table (also when the application comes back).
    void sync();

private:
    QPointer<WindowContext> _context;
    QPointer<JobController> _jobs;
    QLabel* _empty;
    QProgressBar* _total;
    QVBoxLayout* _rowsLayout;
    std::map<std::int64_t, FileJobRow*> _rows;
};
