// The peer harness bench_pool compares golden_cases with: the same cases as testscript files,
// run by Go's testscript, as many at once as -test.parallel says.
package peer

import (
	"os"
	"path/filepath"
	"testing"

	"github.com/rogpeppe/go-internal/testscript"
)

// Each case's work directory is its home, as golden_cases makes one a case.
func TestCases(t *testing.T) {
	testscript.Run(t, testscript.Params{
		Dir: os.Getenv("PEER_CASES"),
		Setup: func(e *testscript.Env) error {
			e.Setenv("HOME", e.WorkDir)
			e.Setenv("USERPROFILE", e.WorkDir)
			e.Setenv("QEL_HOME", filepath.Join(e.WorkDir, ".qel"))
			e.Setenv("VANTLE", os.Getenv("VANTLE"))
			return nil
		},
	})
}
