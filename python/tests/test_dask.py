"""vxpng.dask on a distributed cluster of two worker processes: the record
table equals vxpng.scan, the stacked maps equal the maps read one by one."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

distributed = pytest.importorskip("distributed")

import vxpng  # noqa: E402
import vxpng.dask  # noqa: E402
from scan_fixtures import mixed_tree  # noqa: E402


@pytest.fixture(scope="module")
def client():
    # No dashboard; the scheduler's plain HTTP routes on a free loopback port,
    # never the fixed default one.
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                       scheduler_kwargs={"dashboard": False})
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


def test_read_records_equals_scan(client, tmp_path):
    mixed_tree(str(tmp_path / "t"))
    frame = vxpng.dask.read_records(str(tmp_path / "t"), files_per_partition=4)
    assert frame.npartitions == 2
    expected = vxpng.scan(str(tmp_path / "t"))
    # The meta is declared up front: the columns and dtypes of vxpng.scan.
    assert list(frame.dtypes.astype(str)) == list(expected.dtypes.astype(str))
    pd.testing.assert_frame_equal(client.compute(frame).result(), expected)
    assert len(vxpng.dask.read_records([]).compute()) == 0


def test_imread_stacks_maps_and_names_a_file_that_differs(client, tmp_path):
    maps = [np.arange(12, dtype=np.uint16).reshape(3, 4) * (i + 1) for i in range(5)]
    for i, m in enumerate(maps):
        vxpng.imwrite(str(tmp_path / f"m{i}.png"), m)
    stack = vxpng.dask.imread(str(tmp_path / "m*.png"))
    assert stack.shape == (5, 3, 4) and stack.dtype == np.uint16 and stack.numblocks[0] == 5
    one_by_one = np.stack([vxpng.imread(str(tmp_path / f"m{i}.png")) for i in range(5)])
    np.testing.assert_array_equal(client.compute(stack).result(), one_by_one)

    vxpng.imwrite(str(tmp_path / "m9.png"), np.zeros((4, 4), dtype=np.uint16))
    stack = vxpng.dask.imread([str(tmp_path / "m0.png"), str(tmp_path / "m9.png")])
    np.testing.assert_array_equal(client.compute(stack[0]).result(), maps[0])
    with pytest.raises(ValueError, match="m9.png.*differs from the first file"):
        client.compute(stack[1]).result()
