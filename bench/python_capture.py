"""Times one subprocess.run(capture_output=True) of the stream writer; prints the seconds taken."""
import subprocess
import sys
import time

writer, mib = sys.argv[1], sys.argv[2]
start = time.perf_counter()
done = subprocess.run([writer, mib], capture_output=True, check=True)
elapsed = time.perf_counter() - start
expected = int(mib) * 1024 * 1024
if len(done.stdout) != expected or len(done.stderr) != expected:
    sys.exit("short capture")
print(f"{elapsed:.6f}")
