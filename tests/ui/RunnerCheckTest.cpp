// Test classes of ui_runner_check, which checks the forms' test program itself: a class that runs a test, and classes that run none.
#include "UiTestSupport.h"

#include <QTest>

namespace korvane::test {

class RunsATest : public QObject {
  Q_OBJECT
private slots:
  void passes() { QVERIFY(true); }
};

// Qt Test takes private slots only for test functions: these, declared public, are never run.
class RunsNoTest : public QObject {
  Q_OBJECT
public slots:
  void looksLikeATest() { QVERIFY(true); }
};

class SkipsEveryTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { QSKIP("nothing to test here"); }
  void neverRuns() { QVERIFY(true); }
};

// The shared main() starts the recovery child of the editor's kept-work tests, which are not part
// of this program: asked for one, it fails.
int RunRecoveryChild(const std::string&) { return 1; }

KORVANE_UI_TEST(RunsATest);
KORVANE_UI_TEST(RunsNoTest);
KORVANE_UI_TEST(SkipsEveryTest);

} // namespace korvane::test

#include "RunnerCheckTest.moc"
